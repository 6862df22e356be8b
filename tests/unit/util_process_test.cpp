/*
 * Starts real shell children and has them write what they see to out.txt, which the parent reads
 * once the child has exited. This shows the session, folder, environment and descriptors a
 * detached child really gets. The later tests follow the web process settings both ways:
 * set_web_process_environment fills in the ones that are absent, and child_environment keeps those
 * values away from spawned programs. Tests that change this process's environment put it back
 * afterwards.
 */
#include "util/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "files.h"
#include "support/settings_env.h"

namespace {

namespace fsys = std::filesystem;

// Blocks until the child ends, retrying when a signal interrupts the wait. Gives the exit code, or
// -1 if a signal killed the child. It works on detached children because a new session does not
// change who their parent is.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SpawnDetached, TheChildHasItsOwnSessionFolderAndEnvironmentAndNoneOfOurDescriptors) {
  const fsys::path dir = fsys::temp_directory_path() / ("vl-spawn-" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  // A descriptor this process leaves open across exec; the child must not get it.
  const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 57);
  // F_DUPFD picks the lowest free number from 57 up and leaves close-on-exec off, so the exact
  // number is known only now.
  ASSERT_GE(leaked, 57);

  // Splitting the stat line puts the process id in $1 and the session in $6, which holds as long
  // as the program name has no spaces. The relative out.txt lands in the requested folder, so its
  // presence there also proves the folder was set.
  const std::string script =
      "set -e\n"
      "read -r stat < /proc/self/stat\n"
      "set -- $stat\n"
      "{ echo \"session=$6\"; echo \"pid=$1\"; echo \"cwd=$(pwd)\"; echo \"var=$VL_SPAWN_VAR\";\n"
      "  for f in /proc/self/fd/*; do echo \"fd=${f##*/}\"; done; } > out.txt\n";
  struct Case {
    const char* what;
    // No value means the child inherits this process's environment; a list replaces it.
    std::optional<std::vector<std::string>> env;
    std::string var;
  };
  ::setenv("VL_SPAWN_VAR", "inherited", 1);
  for (const Case& c : {Case{"this process's environment", std::nullopt, "inherited"},
                        Case{"an environment of its own", std::vector<std::string>{"VL_SPAWN_VAR=given"}, "given"}}) {
    // Without this, output from the previous case could pass for this one's.
    fsys::remove(dir / "out.txt");
    auto pid = vl::spawn_detached(vl::SpawnRequest{"/bin/sh", {"sh", "-c", script}, c.env, dir});
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_EQ(wait_for(*pid), 0) << c.what;
    const std::string out = vl::test::slurp(dir / "out.txt");
    // read runs in the shell itself, so /proc/self is the spawned process.
    EXPECT_NE(out.find("session=" + std::to_string(*pid) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("cwd=" + dir.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("var=" + c.var + "\n"), std::string::npos) << c.what << "\n" << out;
    EXPECT_NE(out.find("fd=2\n"), std::string::npos) << out;
    // The trailing newline makes the whole number match, so a longer number starting with the same
    // digits does not count.
    EXPECT_EQ(out.find("fd=" + std::to_string(leaked) + "\n"), std::string::npos) << out;
  }
  ::unsetenv("VL_SPAWN_VAR");
  ::close(leaked);

  // A program that cannot be started is reported to the caller as error 2, ENOENT, rather than as
  // an exit code of a child.
  auto missing = vl::spawn_detached(vl::SpawnRequest{dir / "no-such-program", {}, std::nullopt, {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  fsys::remove_all(dir);
}

TEST(SpawnDetached, AChildGetsTheWebProcessesSettingsOnlyWhereThePlayerSetThem) {
  const fsys::path dir = fsys::temp_directory_path() / ("vl-spawn-env-" + std::to_string(::getpid()));
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  struct Case {
    std::string name;
    std::string value;  // in this process's environment
    std::string seen;   // by the child
  };
  // Each setting gives two cases that differ only in value. The launcher's own value is withheld
  // from the child, and a different one is passed on unchanged.
  std::vector<Case> cases;
  for (const auto& setting : vl::kWebProcessSettings) {
    // Set by the launcher for its web processes: the child does not see it.
    cases.push_back({std::string(setting.name), std::string(setting.value), "unset"});
    // The player's own: the child sees it as the player set it.
    cases.push_back(
        {std::string(setting.name), "player-" + std::string(setting.value), "player-" + std::string(setting.value)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "=" + c.value);
    vl::test::ScopedEnv set(c.name.c_str(), c.value);
    fsys::remove(dir / "out.txt");
    // The shell form without a colon prints "unset" only for a variable that is absent; an empty
    // one would print nothing.
    auto pid = vl::spawn_detached(vl::SpawnRequest{
        "/bin/sh", {"sh", "-c", "printf '%s' \"${" + c.name + "-unset}\" > out.txt"}, std::nullopt, dir});
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_EQ(wait_for(*pid), 0);
    EXPECT_EQ(vl::test::slurp(dir / "out.txt"), c.seen);
    const auto env = vl::child_environment();
    // The same rule, checked without a child. A count of exactly one also rules out duplicate
    // entries.
    EXPECT_EQ(std::count(env.begin(), env.end(), c.name + "=" + c.value), c.seen == "unset" ? 0 : 1);
  }
  fsys::remove_all(dir);
}

TEST(SpawnDetached, TheWebProcessesSettingsGoWhereThePlayerSetNone) {
  // Every entry is put back as it was, also those set_web_process_environment sets on the way.
  std::vector<std::unique_ptr<vl::test::ScopedEnv>> restore;
  // All settings are saved before any is changed, because a single call below may set several of
  // them.
  for (const auto& setting : vl::kWebProcessSettings) {
    const std::string name(setting.name);
    const char* before = ::getenv(name.c_str());
    restore.push_back(std::make_unique<vl::test::ScopedEnv>(
        name.c_str(), before ? std::optional<std::string>(before) : std::nullopt));
  }
  for (const auto& setting : vl::kWebProcessSettings) {
    const std::string name(setting.name);
    SCOPED_TRACE(name);
    ::unsetenv(name.c_str());
    vl::set_web_process_environment();
    // Must stop the test here, since building a string from a null pointer is undefined.
    ASSERT_NE(::getenv(name.c_str()), nullptr);
    EXPECT_EQ(std::string(::getenv(name.c_str())), setting.value);
    ::setenv(name.c_str(), "the player's", 1);
    // The second call finds the variable present and must not overwrite it.
    vl::set_web_process_environment();
    EXPECT_EQ(std::string(::getenv(name.c_str())), "the player's");
  }
}
