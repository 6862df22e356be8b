// The settings, branch and developer-mode commands through the dispatch, on a headless app with
// the real XDG autostart entry, and once through the built launcher-cli.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "build_config.h"
#include "commands/dispatch.h"
#include "desktop/autostart_xdg.h"
#include "desktop/headless.h"
#include "desktop/product.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "shell/command_list.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"
#include "util/sha256.h"

using namespace vl;
using settings::LauncherSettings;
using test::LogCapture;

namespace {
// Log records are compared by target, level and full text, so a record logged under another target
// does not count.
constexpr const char* kCoreTarget = "vantorel_launcher_lib";
constexpr const char* kPassword = "vantorel-dev";

// The build holds just the SHA-256 of the developer password. Tests that need to unlock first
// check that their password matches it, since a build may be configured with another one.
bool password_known() { return sha256_hex(kPassword) == build::kDevPasswordSha256; }

Result<Json> call(desktop::App& app, const std::string& cmd, const Json& args = Json::object()) {
  return test::dispatch(app, cmd, args);
}

// Folds success and failure into one string, so one comparison covers both. A command without a
// result gives null, and a string answer keeps its JSON quotes, which is why branches appear as
// "prod" with the quotes included.
std::string answer_text(const Result<Json>& r) {
  return r.ok() ? json::write_compact(r.value()) : "error: " + r.error();
}

// Works from the config folder of the test's temporary home, so a test can look at the entry
// without going through the commands it is checking.
std::filesystem::path entry_in(const std::filesystem::path& config) {
  return config / "autostart" / desktop::kAutostartEntryName;
}

// Reads the file itself, not a command's answer. EXPECT is used because ASSERT does not compile in
// a function that returns a value; after a failed read the test is marked as failed and goes on
// with defaults.
LauncherSettings stored() {
  auto r = settings::read();
  EXPECT_TRUE(r.ok()) << r.error().text();
  return r.ok() ? r.value() : LauncherSettings{};
}

// Takes a plain function pointer, so just lambdas without captures fit; a test that needs a
// capture calls update_settings directly. A failed ASSERT leaves this helper, not the test that
// called it.
void store(void (*f)(LauncherSettings&)) { ASSERT_TRUE(settings::update_settings(f).ok()); }
}  // namespace

TEST(SettingsCommands, AllElevenAreInTheTable) {
  const auto& table = shell::launcher_commands();
  struct Case {
    const char* name;
    Runs runs;
  } cases[] = {
      {"set_close_to_tray", Runs::AtOnce},
      {"set_notifications_enabled", Runs::AtOnce},
      {"set_launch_at_login", Runs::AtOnce},
      {"is_launch_at_login", Runs::AtOnce},
      {"get_notification_settings", Runs::AtOnce},
      {"is_dev_mode_available", Runs::Task},
      {"is_dev_mode_unlocked", Runs::Task},
      {"unlock_dev_mode", Runs::Task},
      {"lock_dev_mode", Runs::Task},
      {"get_branch", Runs::Task},
      {"set_branch", Runs::Task},
  };
  for (const auto& c : cases) {
    // Looked up by name, so further commands in the table do not disturb the test. The ASSERT
    // below has to come before cmd is dereferenced.
    const Command* cmd = table.find(c.name);
    ASSERT_NE(cmd, nullptr) << c.name;
    EXPECT_EQ(cmd->runs, c.runs) << c.name;
  }
}

TEST(SettingsCommands, TogglesAreStoredAndLogged) {
  test::TempHome home;
  test::LauncherApp app;
  auto& logs = LogCapture::get();
  logs.clear();
  // The answer is null whatever the value was, so the effect has to be read back from the file.
  EXPECT_EQ(answer_text(call(app, "set_close_to_tray", {{"enabled", false}})), "null");
  EXPECT_EQ(answer_text(call(app, "set_notifications_enabled", {{"enabled", false}})), "null");
  EXPECT_FALSE(stored().close_to_tray);
  EXPECT_FALSE(stored().notifications_enabled);
  EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info, "settings: close_to_tray=false"}), 1u);
  EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info, "settings: notifications_enabled=false"}), 1u);
  // The command assigns the given value, it does not flip the stored one. Going back to true also
  // shows that the check above did not just see a default.
  EXPECT_EQ(answer_text(call(app, "set_close_to_tray", {{"enabled", true}})), "null");
  EXPECT_TRUE(stored().close_to_tray);

  // A mistyped argument is refused before anything is read or written.
  const std::string bytes = test::slurp(settings::settings_path());
  EXPECT_EQ(answer_text(call(app, "set_notifications_enabled", {{"enabled", "yes"}})),
            "error: invalid args `enabled` for command `set_notifications_enabled`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(answer_text(call(app, "set_launch_at_login", Json::object())),
            "error: invalid args `enabled` for command `set_launch_at_login`: command set_launch_at_login missing "
            "required key enabled");
  EXPECT_EQ(test::slurp(settings::settings_path()), bytes);
  // set_launch_at_login touches the autostart entry as well as the file, so the refused call must
  // have left both alone.
  EXPECT_FALSE(std::filesystem::exists(entry_in(home.config())));
}

TEST(SettingsCommands, LaunchAtLoginFollowsTheAutostartEntry) {
  test::TempHome home;
  test::LauncherApp app;
  auto& logs = LogCapture::get();
  logs.clear();
  const auto entry = entry_in(home.config());

  // A fresh home has no entry, which counts as off and is not an error.
  EXPECT_EQ(answer_text(call(app, "is_launch_at_login")), "false");
  EXPECT_EQ(answer_text(call(app, "set_launch_at_login", {{"enabled", true}})), "null");
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_TRUE(stored().launch_at_login);
  EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info, "settings: launch_at_login=true"}), 1u);
  EXPECT_EQ(answer_text(call(app, "is_launch_at_login")), "true");

  // The entry is the truth, whatever the file recorded last.
  store([](LauncherSettings& s) { s.launch_at_login = false; });
  // The file now says false while the entry still exists, so a true here can come from nowhere but
  // the entry.
  EXPECT_EQ(call(app, "get_notification_settings").value()["launch_at_login"], true);

  EXPECT_EQ(answer_text(call(app, "set_launch_at_login", {{"enabled", false}})), "null");
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(stored().launch_at_login);
  EXPECT_EQ(answer_text(call(app, "is_launch_at_login")), "false");
  store([](LauncherSettings& s) { s.launch_at_login = true; });
  // The opposite mismatch: the file says true, the entry is gone, and the answer is false.
  EXPECT_EQ(call(app, "get_notification_settings").value()["launch_at_login"], false);

  // The entry cannot be read: is_launch_at_login answers false, get_notification_settings
  // falls back to the stored value.
  std::filesystem::create_directories(entry);
  EXPECT_EQ(answer_text(call(app, "is_launch_at_login")), "false");
  EXPECT_EQ(call(app, "get_notification_settings").value()["launch_at_login"], true);
}

TEST(SettingsCommands, FailingAutostartLeavesTheSettingsAlone) {
  test::TempHome home;
  test::LauncherApp app;
  // Gives the test a settings file to compare with. Without it there would be no bytes to show
  // that the failing commands left the record unchanged.
  store([](LauncherSettings& s) { s.first_run_prompted = true; });
  const std::string bytes = test::slurp(settings::settings_path());

  // A file where the config folder should be: the entry cannot be written.
  test::spit(home.config(), "not a folder");
  auto on = call(app, "set_launch_at_login", {{"enabled", true}});
  ASSERT_FALSE(on.ok());
  // rfind with position 0 matches at the start alone, so this is a prefix test. The rest of the
  // message holds details that depend on the machine.
  EXPECT_EQ(on.error().rfind("cannot create the autostart folder ", 0), 0u) << on.error();
  // The entry is changed before the settings are written, so a failure there ends the command and
  // the file never claims a state that was not reached.
  EXPECT_EQ(test::slurp(settings::settings_path()), bytes);

  // A folder where the entry should be: it cannot be removed.
  std::filesystem::remove(home.config());
  std::filesystem::create_directories(entry_in(home.config()));
  auto off = call(app, "set_launch_at_login", {{"enabled", false}});
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error().rfind("cannot remove the autostart entry ", 0), 0u) << off.error();
  EXPECT_EQ(test::slurp(settings::settings_path()), bytes);
}

TEST(SettingsCommands, NotificationSettingsAnswer) {
  test::TempHome home;
  test::LauncherApp app;
  // No settings file exists yet, so this is the answer made from the defaults. The comparison is
  // on the text and therefore also fixes the order of the keys.
  EXPECT_EQ(answer_text(call(app, "get_notification_settings")),
            R"({"notifications_enabled":true,"launch_at_login":false,"close_to_tray":true,"muted_categories":[],)"
            R"("last_acked_push_id":0,"cleared_push_floor_id":0})");
  store([](LauncherSettings& s) {
    s.notifications_enabled = false;
    s.close_to_tray = false;
    s.muted_categories = {"news", "events"};
    s.last_acked_push_id = 7;
    s.cleared_push_floor_id = 3;
    s.last_seen_push_id = 9;
  });
  // last_seen_push_id was set to 9 above but does not appear: it is stored and not part of this
  // answer. The two other push numbers are passed on as stored.
  EXPECT_EQ(answer_text(call(app, "get_notification_settings")),
            R"({"notifications_enabled":false,"launch_at_login":false,"close_to_tray":false,)"
            R"("muted_categories":["news","events"],"last_acked_push_id":7,"cleared_push_floor_id":3})");
}

TEST(SettingsCommands, UnreadableFileRefusesEveryChange) {
  test::TempHome home;
  test::LauncherApp app;
  const auto path = settings::settings_path();
  // The second key is valid and says unlocked. One bad value still discards the whole record, so
  // is_dev_mode_unlocked answers false further down.
  const std::string bytes = R"({"branch": "nightly", "dev_mode_unlocked": true})";
  test::spit(path, bytes);
  // Column 20 is the closing quote of the bad value: the brace is column 1, the key with its
  // quotes 2 to 9, the colon 10, the blank 11 and "nightly" 12 to 20.
  const std::string error =
      "error: invalid settings JSON: unknown variant `nightly`, expected one of `prod`, `public_test`, `test`, `dev` "
      "at line 1 column 20";

  std::vector<std::pair<std::string, Json>> changes = {
      {"set_close_to_tray", {{"enabled", false}}},  {"set_notifications_enabled", {{"enabled", false}}},
      {"set_launch_at_login", {{"enabled", true}}}, {"lock_dev_mode", Json::object()},
      {"set_branch", {{"branch", "public_test"}}},
  };
  // Needs the right password, because a wrong one is answered before the settings are read and
  // would not meet this error.
  if (password_known()) changes.push_back({"unlock_dev_mode", {{"password", kPassword}}});
  for (const auto& [cmd, args] : changes) {
    // Each change reads the record first and stops at this error. Starting from defaults instead
    // would overwrite whatever the damaged file still holds.
    EXPECT_EQ(answer_text(call(app, cmd, args)), error) << cmd;
    EXPECT_EQ(test::slurp(path), bytes) << cmd;
  }
  // The autostart entry was changed first and is not undone.
  EXPECT_TRUE(std::filesystem::exists(entry_in(home.config())));

  // Reads answer the defaults (launch at login from the entry).
  EXPECT_EQ(answer_text(call(app, "get_notification_settings")),
            R"({"notifications_enabled":true,"launch_at_login":true,"close_to_tray":true,"muted_categories":[],)"
            R"("last_acked_push_id":0,"cleared_push_floor_id":0})");
  EXPECT_EQ(answer_text(call(app, "is_dev_mode_unlocked")), "false");
  EXPECT_EQ(answer_text(call(app, "get_branch")), "\"prod\"");
  EXPECT_EQ(answer_text(call(app, "is_dev_mode_available")), "true");
  // Both this and the unknown branch below are decided from the argument alone, so they give their
  // usual answers and not the error about the file.
  EXPECT_EQ(answer_text(call(app, "unlock_dev_mode", {{"password", "wrong"}})), "false");
  EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", "beta"}})), "error: invalid branch: beta");
  EXPECT_EQ(test::slurp(path), bytes);
}

TEST(DevModeCommands, UnlockAndLock) {
  if (!password_known()) GTEST_SKIP() << "built with another developer password";
  test::TempHome home;
  test::LauncherApp app;
  auto& logs = LogCapture::get();
  logs.clear();

  EXPECT_EQ(answer_text(call(app, "is_dev_mode_available")), "true");
  EXPECT_EQ(answer_text(call(app, "is_dev_mode_unlocked")), "false");
  // A wrong password neither reads nor writes the settings.
  for (const char* wrong : {"vantorel -dev", "Vantorel-dev", ""}) {
    EXPECT_EQ(answer_text(call(app, "unlock_dev_mode", {{"password", wrong}})), "false") << wrong;
  }
  // Settings are created on the first write, so a missing file shows that no rejected attempt
  // stored anything.
  EXPECT_FALSE(std::filesystem::exists(settings::settings_path()));
  EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info, "unlock_dev_mode: password rejected"}), 3u);

  // A hand-written "test" is not in effect while locked; unlocking makes it effective without
  // writing the branch.
  test::spit(settings::settings_path(), R"({"branch": "test"})");
  EXPECT_EQ(answer_text(call(app, "get_branch")), "\"prod\"");
  // Two leading blanks, a trailing blank and a newline are trimmed before the comparison.
  EXPECT_EQ(answer_text(call(app, "unlock_dev_mode", {{"password", "  vantorel-dev \n"}})), "true");
  EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info, "unlock_dev_mode: unlocked"}), 1u);
  EXPECT_EQ(answer_text(call(app, "is_dev_mode_unlocked")), "true");
  EXPECT_EQ(answer_text(call(app, "get_branch")), "\"test\"");
  EXPECT_EQ(answer_text(call(app, "is_dev_mode_available")), "true");

  // A wrong password while unlocked answers false and leaves it unlocked.
  EXPECT_EQ(answer_text(call(app, "unlock_dev_mode", {{"password", "nope"}})), "false");
  EXPECT_EQ(answer_text(call(app, "is_dev_mode_unlocked")), "true");

  // Locking moves test and dev back to prod; public_test stays.
  struct Case {
    Branch before, after;
  } cases[] = {{Branch::Dev, Branch::Prod},
               {Branch::Test, Branch::Prod},
               {Branch::PublicTest, Branch::PublicTest},
               {Branch::Prod, Branch::Prod}};
  for (const auto& c : cases) {
    // Sets the starting state directly, since set_branch would need developer mode unlocked by an
    // earlier call. The lambda captures c, so the store helper cannot take it.
    ASSERT_TRUE(settings::update_settings([&](LauncherSettings& s) {
                  s.dev_mode_unlocked = true;
                  s.branch = c.before;
                }).ok());
    // Dev and Test both end with the record "branch=prod". Without clearing the log, the second
    // case would count two of them.
    logs.clear();
    EXPECT_EQ(answer_text(call(app, "lock_dev_mode")), "null");
    EXPECT_FALSE(stored().dev_mode_unlocked);
    EXPECT_EQ(stored().branch, c.after) << branch_name(c.before);
    EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info,
                          "lock_dev_mode: locked, branch=" + std::string(branch_name(c.after))}),
              1u);
    EXPECT_EQ(answer_text(call(app, "is_dev_mode_available")), "true");
  }
  // A missing password is an argument error, unlike a wrong one, which is a successful call that
  // answers false.
  EXPECT_EQ(
      answer_text(call(app, "unlock_dev_mode", Json::object())),
      "error: invalid args `password` for command `unlock_dev_mode`: command unlock_dev_mode missing required key "
      "password");
}

TEST(DevModeCommands, SetBranch) {
  test::TempHome home;
  test::LauncherApp app;
  auto& logs = LogCapture::get();
  const auto path = settings::settings_path();
  // An unknown key and a value that differs from the default. Later the first shows whether the
  // file was rewritten, and the second whether a rewrite keeps what was stored.
  test::spit(path, R"({"theme": "dark", "close_to_tray": false})");
  const std::string bytes = test::slurp(path);

  // Unknown names are refused with the text unchanged, logged quoted, and the file untouched.
  struct Bad {
    // What is sent and how the log shows it. Quotes, backslashes, line ends and control characters
    // are escaped, so a name can neither start a new log line nor send colour codes to a terminal.
    std::string name, logged;
  } bad[] = {
      {"Prod", "\"Prod\""},
      {" prod", "\" prod\""},
      {"", "\"\""},
      {"dev\n", "\"dev\\n\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"esc\x1b[31m", "\"esc\\u{1b}[31m\""},
      // A huge name makes a short record: its first 200 characters and its length.
      {std::string(10'000'000, 'x'), "\"" + std::string(200, 'x') + "\"... (10000000 bytes)"},
  };
  for (const auto& b : bad) {
    logs.clear();
    // The caller gets the name back raw and in full, even the one of ten million characters; just
    // the log record is shortened.
    EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", b.name}})), "error: invalid branch: " + b.name);
    // Compares the complete list of records, so an additional record would fail as well as a wrong
    // one.
    EXPECT_EQ(
        logs.records(),
        (std::vector<test::LogRecord>{{kCoreTarget, spdlog::level::warn, "set_branch: unknown branch " + b.logged}}));
    EXPECT_EQ(test::slurp(path), bytes);
  }

  // test while locked is refused, but the record is written back (unknown keys go).
  logs.clear();
  EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", "test"}})), "error: dev mode not unlocked");
  EXPECT_EQ(logs.count(
                {kCoreTarget, spdlog::level::warn, "set_branch: refused to switch to test because dev mode is locked"}),
            1u);
  // The defaults plus the one known value of the file. The rewritten text therefore has no theme
  // key, but close_to_tray is still false.
  LauncherSettings expected;
  expected.close_to_tray = false;
  EXPECT_EQ(test::slurp(path), settings::serialize_launcher_settings(expected));

  // public_test needs no developer mode.
  logs.clear();
  EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", "public_test"}})), "null");
  EXPECT_EQ(logs.count({kCoreTarget, spdlog::level::info, "set_branch: branch is now public_test"}), 1u);
  EXPECT_EQ(answer_text(call(app, "get_branch")), "\"public_test\"");

  // A refused switch keeps the stored branch as it is, also a hand-written locked "dev".
  store([](LauncherSettings& s) { s.branch = Branch::Dev; });
  EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", "test"}})), "error: dev mode not unlocked");
  EXPECT_EQ(stored().branch, Branch::Dev);
  // The file says dev, but get_branch reports the branch in effect, which is prod while developer
  // mode is locked.
  EXPECT_EQ(answer_text(call(app, "get_branch")), "\"prod\"");

  // Unlocked, every branch can be chosen.
  store([](LauncherSettings& s) { s.dev_mode_unlocked = true; });
  for (const char* name : {"test", "dev", "prod", "public_test"}) {
    EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", name}})), "null") << name;
    EXPECT_EQ(answer_text(call(app, "get_branch")), std::string("\"") + name + "\"");
  }
  // A number is refused while the arguments are read, so it never reaches the check for known
  // names and gets a different error from an unknown branch.
  EXPECT_EQ(answer_text(call(app, "set_branch", {{"branch", 2}})),
            "error: invalid args `branch` for command `set_branch`: invalid type: integer `2`, expected a string");
}

// The same dispatch answers through the built command-line runner.
TEST(SettingsCommands, ThroughLauncherCli) {
  // The runner is a child process and inherits this environment, so it works on the same temporary
  // home. The read at the end of the test depends on that.
  test::TempHome home;
  const std::string cli = VL_TEST_BINARY_DIR "/launcher-cli";
  ASSERT_TRUE(std::filesystem::exists(cli)) << cli;
  struct Out {
    int code;
    std::string answer, error;
  };
  // Runs one command in a process of its own. The arguments are put between single quotes for the
  // shell, so they must not contain one themselves.
  auto run = [&](const std::string& cmd, const std::string& args) {
    // popen delivers just one stream, standard output here, so standard error goes to a file that
    // is read after the process has ended.
    const auto err = home.root() / "stderr.txt";
    std::string line = cli + " invoke " + cmd + " '" + args + "' 2>" + err.string();
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose waits for the child and returns a wait status, not an exit code. A runner ended by a
    // signal has no exit code and is reported as -1.
    int status = pclose(p);
    // Standard output holds the answer alone; log records go to standard error before the
    // error text, which is its last line.
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::string error = test::slurp(err);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    if (auto nl = error.rfind('\n'); nl != std::string::npos) error = error.substr(nl + 1);
    return Out{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, error};
  };
  // Puts the exit code and the error text into the compared string on failure, so a failed
  // expectation shows the reason.
  auto ok = [](const Out& o) { return o.code == 0 ? o.answer : "exit " + std::to_string(o.code) + ": " + o.error; };

  EXPECT_EQ(ok(run("get_branch", "{}")), "\"prod\"");
  auto refused = run("set_branch", R"({"branch":"dev"})");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.error, "dev mode not unlocked");
  EXPECT_EQ(run("set_branch", R"({"branch":"Dev"})").error, "invalid branch: Dev");
  EXPECT_EQ(ok(run("set_close_to_tray", R"({"enabled":false})")), "null");
  EXPECT_EQ(ok(run("get_notification_settings", "{}")),
            R"({"notifications_enabled":true,"launch_at_login":false,"close_to_tray":false,"muted_categories":[],)"
            R"("last_acked_push_id":0,"cleared_push_floor_id":0})");
  EXPECT_EQ(ok(run("is_dev_mode_available", "{}")), "true");
  if (password_known()) {
    // The backslash and n stand in a raw string, so the runner receives a JSON escape and decodes
    // the newline itself. Each call below is a new process, so the unlocked state reaches the next
    // one through the settings file alone.
    EXPECT_EQ(ok(run("unlock_dev_mode", R"({"password":" vantorel-dev\n"})")), "true");
    EXPECT_EQ(ok(run("set_branch", R"({"branch":"dev"})")), "null");
    EXPECT_EQ(ok(run("get_branch", "{}")), "\"dev\"");
    EXPECT_EQ(ok(run("lock_dev_mode", "{}")), "null");
    EXPECT_EQ(ok(run("get_branch", "{}")), "\"prod\"");
  }
  EXPECT_EQ(run("set_notifications_enabled", R"({"enabled":1})").error,
            "invalid args `enabled` for command `set_notifications_enabled`: invalid type: integer `1`, expected a "
            "boolean");
  auto s = settings::read();
  ASSERT_TRUE(s.ok());
  // Switched off by the runner near the start. It must have survived the later branch and
  // developer-mode commands, each of which writes the whole record.
  EXPECT_FALSE(s->close_to_tray);
}

// The runner installed beside the launcher registers the launcher, not itself: an entry that
// started the runner at login would only print its usage.
TEST(SettingsCommands, LaunchAtLoginFromTheRunnerRegistersTheLauncher) {
  test::TempHome home;
  struct Case {
    const char* what;
    bool launcher_beside;
  } cases[] = {{"the launcher beside the runner", true}, {"no launcher beside the runner", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The blank in the folder name is deliberate: the Exec line of the entry must quote the path,
    // or it would be split into two words.
    const auto bin = home.root() / (c.launcher_beside ? "with" : "without") / "bin dir";
    std::filesystem::create_directories(bin);
    // The runner looks for the launcher beside its own executable. A copy in a separate folder
    // lets each case decide what lies next to it.
    std::filesystem::copy_file(VL_TEST_BINARY_DIR "/launcher-cli", bin / "launcher-cli");
    const auto launcher = bin / desktop::kLauncherExecutableName;
    if (c.launcher_beside) {
      test::spit(launcher, "#!/bin/sh\n");
      // owner_all includes the execute permission, so the stub passes as a program. Its content
      // does not matter, as registering does not start it.
      std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    }
    // Both cases share one home. The entry written by the first would otherwise still be there and
    // break the check in the second that none exists. Removing a missing file is not an error.
    std::filesystem::remove(entry_in(home.config()));
    const auto err = home.root() / "stderr.txt";
    const std::string line = "'" + (bin / "launcher-cli").string() +
                             "' invoke set_launch_at_login '{\"enabled\":true}' >/dev/null 2>" + err.string();
    const int status = std::system(line.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (c.launcher_beside) {
      EXPECT_EQ(code, 0) << test::slurp(err);
      // The search text ends with a newline, so nothing may follow --minimized, and it names the
      // launcher's full path, not the runner's.
      EXPECT_NE(test::slurp(entry_in(home.config())).find("Exec=\"" + launcher.string() + "\" --minimized\n"),
                std::string::npos)
          << test::slurp(entry_in(home.config()));
    } else {
      // Without a launcher the command has to fail and write no entry, instead of registering the
      // runner in its place.
      EXPECT_EQ(code, 1);
      EXPECT_NE(test::slurp(err).find("cannot find the launcher's executable: no program " + launcher.string()),
                std::string::npos)
          << test::slurp(err);
      EXPECT_FALSE(std::filesystem::exists(entry_in(home.config())));
    }
  }
}
