// After the integration and desktop tests: every command of the launcher's table and every
// event the pages listen to was reached by at least one of them. The tests' programs (and the
// launchers and launcher-clis they start) write what they dispatched and sent to the record
// folder (util/exercise_record.h); this check reads it once they have all finished.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "commands/dispatch.h"
#include "shell/command_list.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Commands and events ("command <name>" / "event <name>") that no test reaches yet: not yet
// exercised. An entry stands for a test still to write; the check fails on one that a test
// reaches or that no longer exists, so the list only ever shrinks.
const std::set<std::string> kNotYetExercised = {};

// What this build's tests cannot reach: a build that carries an updater key would replace the
// running test program through the self-update command, so its test is skipped there.
std::set<std::string> not_reachable_in_this_build() {
  std::set<std::string> entries = kNotYetExercised;
  if (!std::string_view(vl::build::kUpdaterPubkey).empty()) entries.insert("command apply_launcher_update");
  return entries;
}

struct Record {
  std::set<std::string> commands;
  std::set<std::string> events;
  std::set<std::string> tests;
};

Record read_record(const fs::path& dir) {
  Record r;
  if (!fs::is_directory(dir)) return r;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".names") continue;
    std::ifstream in(entry.path());
    std::string kind;
    std::string name;
    while (in >> kind >> name) {
      if (kind == "command") r.commands.insert(name);
      if (kind == "event") r.events.insert(name);
      if (kind == "test") r.tests.insert(name);
    }
  }
  return r;
}

// The tests of one program as CTest names them ("Suite.Name"), from its --gtest_list_tests;
// nothing when the program cannot be run.
std::optional<std::set<std::string>> listed_tests(const std::string& program) {
  const std::string line = "'" + program + "' --gtest_list_tests 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  // "Suite." lines, each followed by its "  Name" lines; a parameterised test adds a comment
  // after two spaces and a '#'.
  std::set<std::string> tests;
  std::string suite;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    const bool indented = l.rfind("  ", 0) == 0;
    std::istringstream words(l);
    std::string word;
    if (!(words >> word)) continue;
    if (!indented && word.back() == '.') {
      suite = word;
    } else if (indented && !suite.empty()) {
      tests.insert(suite + word);
    }
  }
  return tests;
}

// The event names of EventPayloads in the front end's bridge types: every event a page listens to.
std::set<std::string> page_event_names() {
  const std::string text = vl::test::slurp(fs::path(VL_TEST_SOURCE_DIR) / "web/src/bridge/types.ts");
  const auto start = text.find("export interface EventPayloads {");
  if (start == std::string::npos) return {};
  const auto end = text.find("\n}", start);
  const std::string body = text.substr(start, end - start);
  static const std::regex kKey(R"re(\n\s*"([^"]+)"\s*:)re");
  std::set<std::string> names;
  for (std::sregex_iterator m(body.begin(), body.end(), kKey), e; m != e; ++m) names.insert((*m)[1]);
  return names;
}

std::string lines_of(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += "\n  " + n;
  return out;
}

TEST(CommandAndEventCoverage, EveryCommandAndEventIsExercised) {
  const Record record = read_record(VL_EXERCISE_RECORD_DIR);

  // A partial run (ctest -R, -L integration, the sanitizer build, which has no desktop tests)
  // says nothing about what the others would reach: judge only when every test of every
  // recording program ran in this run, which their own notes tell.
  std::vector<std::string> not_run;
  std::size_t listed = 0;
  std::ifstream programs(VL_EXERCISE_PROGRAMS_FILE);
  ASSERT_TRUE(programs) << "no list of the recording test programs at " << VL_EXERCISE_PROGRAMS_FILE;
  for (std::string program; std::getline(programs, program);) {
    if (program.empty()) continue;
    if (!fs::exists(program)) GTEST_SKIP() << program << " is not built in this build: no full run to judge";
    const auto tests = listed_tests(program);
    ASSERT_TRUE(tests) << "cannot list the tests of " << program;
    listed += tests->size();
    for (const auto& t : *tests) {
      if (!record.tests.count(t)) not_run.push_back(t);
    }
  }
  if (!not_run.empty()) {
    GTEST_SKIP() << not_run.size() << " of the " << listed
                 << " integration and desktop tests did not run here (first: " << not_run.front()
                 << "): the coverage is judged after a run of them all";
  }

  const std::set<std::string> excused = not_reachable_in_this_build();
  std::vector<std::string> missing;
  std::vector<std::string> stale;
  auto judge = [&](const std::string& entry, bool reached) {
    const bool allowed = excused.count(entry) > 0;
    if (!reached && !allowed) missing.push_back(entry);
    if (reached && allowed) stale.push_back(entry + " (reached now)");
  };
  const auto commands = vl::shell::launcher_commands().names();
  for (const auto& name : commands) judge("command " + name, record.commands.count(name) > 0);
  const std::set<std::string> events = page_event_names();
  ASSERT_FALSE(events.empty()) << "no event names in EventPayloads of web/src/bridge/types.ts";
  for (const auto& name : events) judge("event " + name, record.events.count(name) > 0);
  for (const auto& entry : excused) {
    const auto space = entry.find(' ');
    const std::string kind = entry.substr(0, space);
    const std::string name = space == std::string::npos ? std::string() : entry.substr(space + 1);
    const bool exists = (kind == "command" && vl::shell::launcher_commands().find(name) != nullptr) ||
                        (kind == "event" && events.count(name) > 0);
    if (!exists) stale.push_back(entry + " (no such command or event)");
  }

  // An event the back end sends that no page listens to is a typo on one side or the other.
  std::vector<std::string> unknown_events;
  for (const auto& name : record.events) {
    if (!events.count(name)) unknown_events.push_back(name);
  }

  EXPECT_TRUE(missing.empty()) << "never exercised by the integration and desktop tests of this run:"
                               << lines_of(missing);
  EXPECT_TRUE(stale.empty()) << "take these off kNotYetExercised in " << __FILE__ << ":" << lines_of(stale);
  EXPECT_TRUE(unknown_events.empty()) << "sent to the pages but not in EventPayloads of web/src/bridge/types.ts:"
                                      << lines_of(unknown_events);
}

}  // namespace
