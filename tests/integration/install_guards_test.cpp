// Guards of the install pipeline across processes: one run per branch, a record that matches
// the game folder after a kill at the swap, the game's whole session counting as the running
// game, and a game folder that is a symbolic link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "build_config.h"
#include "commands/table.h"
#include "desktop/headless.h"
#include "dispatch.h"
#include "install/game_session.h"
#include "install/paths.h"
#include "install/state.h"
#include "release_backend.h"
#include "release_stage.h"
#include "settings_env.h"
#include "support/launcher_app.h"
#include "zip_writer.h"

using namespace vl;
namespace fsys = std::filesystem;

namespace {

struct Exit {
  int code = -1;    // the exit status, -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string err;  // what it wrote on standard error
};

// Starts program with args, standard output discarded and standard error to err_file.
pid_t start(const std::string& program, std::vector<std::string> args, const fsys::path& err_file) {
  std::vector<char*> argv;
  std::string prog = program;
  argv.push_back(prog.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

Exit wait_for(pid_t pid, const fsys::path& err_file) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  e.err = fsys::exists(err_file) ? test::slurp(err_file) : "";
  return e;
}

const std::string kCli = VL_TEST_BINARY_DIR "/launcher-cli";

// A dev backend offering prod releases of real ZIP archives, and a headless launcher.
class InstallGuards : public ::testing::Test, protected test::ReleaseStage {
 protected:
  test::LauncherApp app;

  // Offers version on prod: the game executable and one data file naming the version, and
  // filler so that a slow transfer takes a while.
  void offer(const std::string& version, test::ArchiveBehaviour behaviour = {}, std::size_t filler = 0) {
    const std::string bytes = zip_bytes(
        [&](test::ZipWriter& w) {
          w.add_file(build::kGameExe, "#!/bin/sh\nexit 0\n");
          w.add_file("Data/version.txt", version);
          if (filler > 0) w.add_file("Data/filler.bin", test::archive_bytes(filler), /*stored*/ 0);
        },
        version + ".zip");
    offer_archive("/" + version + ".zip", bytes, version, behaviour);
  }

  Result<Json> call(const std::string& cmd) { return test::dispatch(app, cmd); }
  // Waits until the run in process `run` asks for the archive at path (it holds the branch's
  // lock from its start). False when the run ended first, or when nothing came for two minutes
  // (the run is then ended).
  bool reaches_download(pid_t run, const std::string& path) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < until;) {
      if (archives.count(path) > 0) return true;
      int status = 0;
      if (::waitpid(run, &status, WNOHANG) == run) return false;
      ::usleep(10'000);
    }
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    return false;
  }
  std::string installed_version() {
    auto state = install::read_state(Branch::Prod);
    return state && state->has_value() ? (*state)->installed_version : "";
  }
  fsys::path game() const { return install::game_dir(Branch::Prod); }
  std::string version_in(const fsys::path& dir) const {
    return fsys::exists(dir / "Data/version.txt") ? test::slurp(dir / "Data/version.txt") : "";
  }
};

}  // namespace

TEST_F(InstallGuards, ASecondRunOfTheBranchIsRefusedAtOnceAndAKilledRunLeavesNoLock) {
  // The first run stays in its download: 64 KiB pieces, 200 ms apart, of 8 MiB.
  test::ArchiveBehaviour slow;
  slow.chunk_bytes = 64 * 1024;
  slow.chunk_interval = std::chrono::milliseconds(200);
  offer("2.0.0", slow, 8 * 1024 * 1024);
  const auto first_err = home.root() / "first.err", second_err = home.root() / "second.err";
  const pid_t first = start(kCli, {"invoke", "start_update", "{}"}, first_err);
  ASSERT_TRUE(reaches_download(first, "/2.0.0.zip")) << test::slurp(first_err);

  const Exit second = wait_for(start(kCli, {"invoke", "start_update", "{}"}, second_err), second_err);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("an update of the prod branch is already running"), std::string::npos) << second.err;
  // In this process too, while the other process runs.
  auto here = call("start_update");
  ASSERT_FALSE(here.ok());
  EXPECT_EQ(here.error(), "an update of the prod branch is already running");

  ::kill(first, SIGKILL);
  EXPECT_EQ(wait_for(first, first_err).signal, SIGKILL);
  // The kernel dropped the killed run's lock: the next run goes ahead and installs.
  archives.set_behaviour("/2.0.0.zip", {});
  auto next = call("start_update");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(version_in(game()), "2.0.0");
  EXPECT_EQ(installed_version(), "2.0.0");
}

// Removing the game or its record under a run would leave a record of files that are gone, or
// files no record names: both wait until the run of the branch has ended.
TEST_F(InstallGuards, UninstallAndResetAreRefusedWhileARunOfTheBranchIsUnderWay) {
  offer("1.0.0");
  ASSERT_TRUE(call("start_update").ok());
  test::ArchiveBehaviour slow;
  slow.chunk_bytes = 64 * 1024;
  slow.chunk_interval = std::chrono::milliseconds(200);
  offer("2.0.0", slow, 8 * 1024 * 1024);
  const auto run_err = home.root() / "run.err";
  const pid_t run = start(kCli, {"invoke", "start_update", "{}"}, run_err);
  ASSERT_TRUE(reaches_download(run, "/2.0.0.zip")) << test::slurp(run_err);

  for (const auto& [cmd, doing] :
       {std::pair{"uninstall_game", "uninstalling"}, {"reset_launcher_state", "resetting its state"}}) {
    auto refused = call(cmd);
    ASSERT_FALSE(refused.ok()) << cmd;
    EXPECT_EQ(refused.error(),
              std::string("an update of the prod branch is running: wait for it to end before ") + doing);
  }
  EXPECT_EQ(version_in(game()), "1.0.0");
  EXPECT_EQ(installed_version(), "1.0.0");

  ::kill(run, SIGKILL);
  EXPECT_EQ(wait_for(run, run_err).signal, SIGKILL);
  // Once the run is gone, both go ahead, and leave no lock behind for the next run.
  ASSERT_TRUE(call("reset_launcher_state").ok());
  EXPECT_EQ(installed_version(), "");
  ASSERT_TRUE(call("uninstall_game").ok());
  EXPECT_FALSE(fsys::exists(game()));
  EXPECT_FALSE(fsys::exists(install::install_lock_path(Branch::Prod)));
}

TEST_F(InstallGuards, AKillAtTheSwapLeavesARecordThatMatchesTheFolder) {
  struct Case {
    const char* where;
    const char* folder_after;  // what the game folder holds after the kill
  };
  const Case cases[] = {
      {"before-swap", "1.0.0"},
      {"after-exchange", "2.0.0"},
      {"after-rename", "2.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    offer("1.0.0");
    ASSERT_TRUE(call("start_update").ok());
    offer("2.0.0");
    const auto err = home.root() / "runner.err";
    const Exit killed = wait_for(start(VL_INSTALL_RUNNER_PATH, {c.where}, err), err);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    EXPECT_EQ(version_in(game()), c.folder_after);

    // The record the next launcher reads is the folder's, so the check offers an update only
    // when the folder is still the old one.
    auto status = call("check_for_update");
    ASSERT_TRUE(status.ok()) << status.error();
    const bool swapped = std::string(c.folder_after) == "2.0.0";
    EXPECT_EQ((*status)["kind"], swapped ? "up_to_date" : "update_available") << status->dump();
    EXPECT_EQ(installed_version(), c.folder_after);
    EXPECT_FALSE(fsys::exists(install::pending_state_path(Branch::Prod)));
    auto verified = call("verify_install");
    ASSERT_TRUE(verified.ok()) << verified.error();
    EXPECT_EQ((*verified)["kind"], "ok") << verified->dump();
  }
}

TEST_F(InstallGuards, ALinkedGameFolderIsInstalledWhereItPointsAndRemovedWithIt) {
  const auto elsewhere = home.root() / "other-disk" / "Vantorel";
  fsys::create_directories(elsewhere);
  fsys::create_directories(game().parent_path());
  fsys::create_directory_symlink(elsewhere, game());

  for (const char* version : {"1.0.0", "2.0.0"}) {  // a first install, then an update
    offer(version);
    auto r = call("start_update");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(fsys::is_symlink(game())) << version;
    EXPECT_EQ(version_in(elsewhere), version);
    EXPECT_FALSE(fsys::exists(elsewhere.string() + ".old"));
    EXPECT_FALSE(fsys::exists(elsewhere.string() + ".new"));
  }
  EXPECT_EQ((*install::read_state(Branch::Prod))->installed_path, game().string());
  EXPECT_EQ((*call("verify_install"))["kind"], "ok");

  ASSERT_TRUE(call("uninstall_game").ok());
  EXPECT_FALSE(fsys::exists(elsewhere));
  EXPECT_FALSE(fsys::is_symlink(game()));
  EXPECT_EQ(installed_version(), "");
}

TEST_F(InstallGuards, ALinkToNothingOrToAFileIsRefusedAndKept) {
  struct Case {
    const char* name;
    bool target_is_file;
    const char* text;
  };
  const Case cases[] = {
      {"link to nothing", false, "which cannot be reached"},
      {"link to a file", true, "which is not a folder"},
  };
  offer("1.0.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto target = home.root() / "unmounted" / c.name;
    fsys::remove_all(target.parent_path());
    if (c.target_is_file) test::spit(target, "not a folder");
    fsys::create_directories(game().parent_path());
    fsys::remove(game());
    fsys::create_directory_symlink(target, game());
    for (const char* cmd : {"start_update", "uninstall_game"}) {
      auto r = call(cmd);
      ASSERT_FALSE(r.ok()) << cmd;
      // The install run's failure texts carry their kind; the maintenance command answers the
      // text alone.
      const std::string kind = std::string(cmd) == "start_update" ? "I/O error: " : "";
      EXPECT_EQ(r.error().rfind(kind + "the game folder " + game().string() + " is a link to " + target.string(), 0),
                0u)
          << r.error();
      EXPECT_NE(r.error().find(c.text), std::string::npos) << r.error();
      EXPECT_TRUE(fsys::is_symlink(game())) << cmd;
    }
  }
}

namespace {

// A game that is a script: it notes its pid, leaves the game folder and either becomes another
// program there, or starts one in the background and ends once the file go_file exists (after
// the launcher that started it is gone), its session living on without it.
std::string game_script(const fsys::path& pid_file, const fsys::path& go_file, bool leader_exits) {
  const std::string run = leader_exits ? "sleep 600 &\necho $! > \"" + pid_file.string() + "\"\n" + "while [ ! -e \"" +
                                             go_file.string() + "\" ]; do sleep 0.05; done\nexit 0\n"
                                       : "echo $$ > \"" + pid_file.string() + "\"\nexec sleep 600\n";
  return "#!/bin/sh\ncd /\n" + run;
}

bool gone(pid_t pid) {
  std::error_code ec;
  if (!fsys::exists("/proc/" + std::to_string(pid), ec)) return true;
  const std::string stat = test::slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Waits until pid runs "sleep" (the script has got that far), or until it is gone.
bool wait_until_sleeping(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    std::error_code ec;
    auto exe = fsys::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe.filename() == "sleep") return true;
    ::usleep(10'000);
  }
  return false;
}

pid_t read_pid(const fsys::path& file) {
  for (int i = 0; i < 3000; ++i) {
    if (fsys::exists(file)) {
      const std::string text = test::slurp(file);
      if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    }
    ::usleep(10'000);
  }
  return -1;
}

}  // namespace

TEST_F(InstallGuards, EveryProcessOfTheGamesSessionCountsAsTheRunningGame) {
  struct Case {
    const char* name;
    bool leader_exits;
  };
  const Case cases[] = {{"script that becomes the game", false}, {"script that starts the game and ends", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("1.0.0");
    ASSERT_TRUE(call("start_update").ok());
    const auto pid_file = home.root() / "game.pid", go_file = home.root() / "go";
    fsys::remove(pid_file);
    fsys::remove(go_file);
    test::spit(game() / build::kGameExe, game_script(pid_file, go_file, c.leader_exits));
    fsys::permissions(game() / build::kGameExe, fsys::perms::owner_all);

    // Started by another launcher process, which is gone by the time this one looks.
    const auto err = home.root() / "launch.err";
    const Exit launched = wait_for(start(kCli, {"invoke", "launch_game", "{}"}, err), err);
    ASSERT_EQ(launched.code, 0) << "signal " << launched.signal << ": " << launched.err;
    const pid_t game_pid = read_pid(pid_file);
    ASSERT_GT(game_pid, 0);
    ASSERT_TRUE(wait_until_sleeping(game_pid));
    const pid_t session = ::getsid(game_pid);
    ASSERT_GT(session, 0);
    if (c.leader_exits) {
      test::spit(go_file, "");
      while (!gone(session)) ::usleep(10'000);
    }

    offer("2.0.0");
    auto update = call("start_update");
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error(),
              "I/O error: the game is running (pid " + std::to_string(game_pid) + "): close it before updating");
    EXPECT_EQ(version_in(game()), "1.0.0");
    EXPECT_EQ(installed_version(), "1.0.0");
    auto uninstall = call("uninstall_game");
    ASSERT_FALSE(uninstall.ok());
    EXPECT_EQ(uninstall.error(),
              "the game is running (pid " + std::to_string(game_pid) + "): close it before uninstalling");
    EXPECT_TRUE(fsys::exists(game() / build::kGameExe));

    // The whole session ends (it is its own process group too); then the update goes ahead.
    ASSERT_EQ(::kill(-session, SIGKILL), 0);
    while (install::game_process(Branch::Prod, game())) ::usleep(10'000);
    auto after = call("start_update");
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(version_in(game()), "2.0.0");
  }
}

TEST_F(InstallGuards, AShellStandingInTheGameFolderIsNotTheGame) {
  offer("1.0.0");
  ASSERT_TRUE(call("start_update").ok());
  // A shell of the player's in the game folder, not started by the launcher.
  std::string sh = "/bin/sh", dash_c = "-c", script = "exec sleep 600";
  char* argv[] = {sh.data(), dash_c.data(), script.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, game().c_str());
  pid_t shell = -1;
  ASSERT_EQ(::posix_spawn(&shell, sh.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ASSERT_TRUE(wait_until_sleeping(shell));

  offer("2.0.0");
  auto update = call("start_update");
  EXPECT_TRUE(update.ok()) << update.error();
  EXPECT_EQ(version_in(game()), "2.0.0");
  auto uninstall = call("uninstall_game");
  EXPECT_TRUE(uninstall.ok()) << uninstall.error();
  EXPECT_FALSE(fsys::exists(game()));
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
}
