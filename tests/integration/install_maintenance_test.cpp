/*
 * Drives the launcher's maintenance commands (verify, uninstall, reset, open folders) by name
 * through test::dispatch and checks both the answer and what is left on disk. Each test first
 * makes a TempHome and then a Launcher, so the app is built with the temporary home in place and
 * destroyed before it. Instead of running an install, the tests write the state file themselves
 * and put matching or deliberately differing files in the game folder. The commands then work from
 * that recorded state, so a test changes the outcome by rewriting the state or the files between
 * calls.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "build_config.h"
#include "commands/table.h"
#include "desktop/headless.h"
#include "dispatch.h"
#include "install/game_session.h"
#include "install/maintenance.h"
#include "install/paths.h"
#include "install/state.h"
#include "settings/settings.h"
#include "settings_env.h"
#include "support/launcher_app.h"

using namespace vl;
namespace fsys = std::filesystem;

namespace {

// Records what the launcher asks the desktop to open (the desktop's own opener is exercised by
// the desktop tests).
struct RecordingOpener : desktop::Opener {
  // Not owned: it points at the vector in the Launcher that installed this opener, which must
  // still exist whenever open() runs.
  std::vector<std::string>* opened;
  explicit RecordingOpener(std::vector<std::string>* o) : opened(o) {}
  Status open(const std::string& what) override {
    opened->push_back(what);
    return {};
  }
};

// The opener holds the address of this object's own vector, so a Launcher has to stay where it was
// built; a copy or a move would leave the app recording into the original.
struct Launcher {
  test::LauncherApp app;
  std::vector<std::string> opened;
  Launcher() { app.set_opener(std::make_unique<RecordingOpener>(&opened)); }
  Result<Json> call(const std::string& cmd) { return test::dispatch(app, cmd); }
};

// A files value of nullopt records no manifest at all, while an empty vector records a manifest
// with no entries; verify_install answers no_manifest for the first and ok with 0 files for the
// second. The ASSERT needs a void function and on failure leaves only this helper, not the calling
// test.
void write_state_with(Branch b, const fsys::path& installed, std::optional<std::vector<install::FileEntry>> files) {
  install::InstalledState st;
  st.installed_version = "1.0.0";
  st.installed_platform = build::kPlatformId;
  st.installed_path = installed.string();
  st.last_check_utc = "2026-01-01T00:00:00Z";
  st.file_manifest = std::move(files);
  ASSERT_TRUE(install::write_state(b, st).ok());
}

}  // namespace

// Each step removes the obstacle reported by the one before: no state file, a state whose folder
// is absent, a folder without a manifest, an empty manifest, and then real entries. The order
// matters because every call builds on the files and state left by the earlier ones.
TEST(Maintenance, VerifyReportKinds) {
  test::TempHome home;
  Launcher l;
  EXPECT_EQ(l.call("verify_install").value().dump(), R"({"kind":"not_installed"})");

  const auto game = install::game_dir(Branch::Prod);
  write_state_with(Branch::Prod, game, std::nullopt);
  EXPECT_EQ(l.call("verify_install").value().dump(), R"({"kind":"game_dir_missing"})");
  fsys::create_directories(game);
  EXPECT_EQ(l.call("verify_install").value().dump(), R"({"kind":"no_manifest"})");
  write_state_with(Branch::Prod, game, std::vector<install::FileEntry>{});
  EXPECT_EQ(l.call("verify_install").value().dump(), R"({"kind":"ok","files_checked":0})");

  test::spit(game / "a.bin", "1234");
  test::spit(game / "sub/b.bin", "12");
  fsys::create_directories(game / "dir_not_file");
  // One entry per outcome: a.bin matches its 4 bytes, sub/b.bin holds 2 where 5 are recorded,
  // gone.txt does not exist, and dir_not_file exists but is a directory, so it counts as missing
  // even with a recorded size of 0.
  write_state_with(
      Branch::Prod, game,
      std::vector<install::FileEntry>{{"a.bin", 4}, {"sub/b.bin", 5}, {"gone.txt", 1}, {"dir_not_file", 0}});
  EXPECT_EQ(l.call("verify_install").value().dump(),
            R"({"kind":"mismatch","missing":["gone.txt","dir_not_file"],)"
            R"("wrong_size":[{"path":"sub/b.bin","expected_bytes":5,"actual_bytes":2}]})");

  // The recorded folder is checked, not the branch's present one.
  const auto elsewhere = home.root() / "moved";
  test::spit(elsewhere / "a.bin", "1234");
  write_state_with(Branch::Prod, elsewhere, std::vector<install::FileEntry>{{"a.bin", 4}});
  EXPECT_EQ(l.call("verify_install").value().dump(), R"({"kind":"ok","files_checked":1})");

  // Valid JSON with a number where the version string belongs: an unreadable state must come back
  // as an error, not as not_installed. Only the prefix is compared, leaving the rest of the
  // message free to change.
  test::spit(install::state_file_path(Branch::Prod), "{\"installed_version\": 1}");
  auto bad = l.call("verify_install");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid state JSON: ", 0), 0u) << bad.error();
}

TEST(Maintenance, VerifyReadsOnlyInsideTheGameFolder) {
  test::TempHome home;
  Launcher l;
  const auto game = install::game_dir(Branch::Prod);
  const auto outside = home.root() / "secret.bin";
  test::spit(outside, "secret");  // 6 bytes, the size every outside record claims
  test::spit(game / "inside.bin", "in");
  fsys::create_symlink("inside.bin", game / "alias.bin");      // stays inside: followed
  fsys::create_directory_symlink(home.root(), game / "Data");  // leads out: not followed
  fsys::create_symlink(outside, game / "abs_alias.bin");       // an absolute link out
  // The outside entries claim the true size of 6, so if verification did follow one of them it
  // would pass and drop out of the missing list. Only inside.bin and alias.bin may match, both at
  // 2 bytes; the empty path names no file and is reported missing too.
  const std::vector<install::FileEntry> recorded = {
      {"inside.bin", 2},      {"alias.bin", 2},     {"../secret.bin", 6},        {outside.string(), 6},
      {"Data/secret.bin", 6}, {"abs_alias.bin", 6}, {"sub/../../secret.bin", 6}, {"", 0},
  };
  write_state_with(Branch::Prod, game, recorded);
  // The absolute path is pasted into the expected JSON unescaped, which holds as long as the
  // temporary path has no character that JSON escapes.
  EXPECT_EQ(l.call("verify_install").value().dump(),
            R"({"kind":"mismatch","missing":["../secret.bin",")" + outside.string() +
                R"(","Data/secret.bin","abs_alias.bin","sub/../../secret.bin",""],"wrong_size":[]})");
}

TEST(Maintenance, UninstallRemovesTheTreeWithoutFollowingLinks) {
  test::TempHome home;
  Launcher l;
  const auto game = install::game_dir(Branch::Prod);
  const auto outside = home.root() / "outside";
  test::spit(outside / "keep.txt", "keep");
  test::spit(game / "deep/er/file.bin", "x");
  // Removal has to delete this link itself; descending through it would delete keep.txt, which is
  // checked afterwards.
  fsys::create_directory_symlink(outside, game / "deep/link_to_outside");
  write_state_with(Branch::Prod, game, std::nullopt);

  ASSERT_TRUE(l.call("uninstall_game").ok());
  EXPECT_FALSE(fsys::exists(game));
  EXPECT_FALSE(fsys::exists(install::state_file_path(Branch::Prod)));
  EXPECT_EQ(test::slurp(outside / "keep.txt"), "keep");

  // Without a game folder the state file still goes.
  write_state_with(Branch::Prod, game, std::nullopt);
  ASSERT_TRUE(l.call("uninstall_game").ok());
  EXPECT_FALSE(fsys::exists(install::state_file_path(Branch::Prod)));
}

TEST(Maintenance, UninstallFailureKeepsTheStateFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test::TempHome home;
  Launcher l;
  const auto game = install::game_dir(Branch::Prod);
  // Mode 0500 on the parent folder takes away write permission, so file.bin cannot be unlinked and
  // the removal fails partway through the tree.
  test::spit(game / "locked/file.bin", "x");
  ::chmod((game / "locked").c_str(), 0500);
  write_state_with(Branch::Prod, game, std::nullopt);
  auto r = l.call("uninstall_game");
  ::chmod((game / "locked").c_str(), 0700);
  // The mode is restored before this point because a failing ASSERT returns at once and would
  // leave the folder unwritable.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Permission denied"), std::string::npos) << r.error();
  EXPECT_TRUE(fsys::exists(install::state_file_path(Branch::Prod)));
}

TEST(Maintenance, UninstallIsRefusedWhileTheGameRuns) {
  test::TempHome home;
  Launcher l;
  const auto game = install::game_dir(Branch::Prod);
  fsys::create_directories(game);
  fsys::copy_file(VL_FAKE_GAME_PATH, game / build::kGameExe);
  write_state_with(Branch::Prod, game, std::nullopt);
  // Set before the spawn, since the child receives the environment as it stands at that moment.
  test::ScopedEnv sleep_env("FAKE_GAME_SLEEP_MS", "20000");
  pid_t pid = -1;
  std::string exe = (game / build::kGameExe).string();
  char* argv[] = {exe.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  // Wait until the kernel shows the new image (not the test binary being replaced).
  for (int i = 0; i < 200 && !install::game_process(Branch::Prod, game); ++i) ::usleep(10000);

  // The wait above gives up silently after 200 polls of 10 ms, about 2 seconds, well inside the 20
  // seconds given to the child. The child is killed and reaped before any assertion, so a failure
  // leaves no process behind and the last uninstall finds the game stopped.
  auto r = l.call("uninstall_game");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("the game is running"), std::string::npos) << r.error();
  EXPECT_TRUE(fsys::exists(game / build::kGameExe));
  EXPECT_TRUE(l.call("uninstall_game").ok());
}

TEST(Maintenance, ResetAndOpenFolders) {
  test::TempHome home;
  Launcher l;
  EXPECT_TRUE(l.call("reset_launcher_state").value().is_null());  // nothing to remove
  // Any other failure is answered with the system's text, not passed off as nothing to remove.
  fsys::create_directories(install::state_file_path(Branch::Prod));
  auto refused = l.call("reset_launcher_state");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();
  // Clears the directory that stood in for the state file, so that a real one can be written at
  // the same path.
  fsys::remove(install::state_file_path(Branch::Prod));
  write_state_with(Branch::Prod, install::game_dir(Branch::Prod), std::nullopt);
  test::spit(install::game_dir(Branch::Prod) / "kept.bin", "x");
  EXPECT_TRUE(l.call("reset_launcher_state").value().is_null());
  EXPECT_FALSE(fsys::exists(install::state_file_path(Branch::Prod)));
  // Unlike an uninstall, a reset forgets the state but leaves the game files alone.
  EXPECT_TRUE(fsys::exists(install::game_dir(Branch::Prod) / "kept.bin"));

  // Nothing has created the PublicTest game folder so far, so finding it below shows that the open
  // command made it and that it follows the branch in the settings.
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.branch = Branch::PublicTest; }).ok());
  ASSERT_TRUE(l.call("open_install_folder").ok());
  ASSERT_TRUE(l.call("open_logs_folder").ok());
  ASSERT_EQ(l.opened.size(), 2u);
  EXPECT_EQ(l.opened[0], install::game_dir(Branch::PublicTest).string());
  EXPECT_TRUE(fsys::is_directory(install::game_dir(Branch::PublicTest)));  // made even when not installed
  EXPECT_EQ(l.opened[1], install::logs_dir().string());
  EXPECT_TRUE(fsys::is_directory(install::logs_dir()));
}
