#include "launch/game.h"

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "build_config.h"
#include "commands/table.h"
#include "install/paths.h"
#include "launch/playtime.h"
#include "settings/settings.h"
#include "util/fs.h"
#include "util/log.h"

extern char** environ;

namespace vl::launch {

namespace {
std::atomic<bool> g_game_running{false};
std::atomic<long long> g_heartbeat_ms{30'000};

auto logger() { return log::get(log::kCore); }

constexpr std::string_view kModeVar = "VANTOREL_SERVER_MODE";

// The launcher's environment with every VANTOREL_SERVER_MODE entry replaced by one for mode.
std::vector<std::string> game_environment(std::string_view mode) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.size() > kModeVar.size() && entry.substr(0, kModeVar.size()) == kModeVar && entry[kModeVar.size()] == '=')
      continue;
    env.emplace_back(entry);
  }
  env.push_back(std::string(kModeVar) + "=" + std::string(mode));
  return env;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The 8-bit exit status, or 128 + the signal number for a game ended by a signal (the shell's
// convention); -1 when the end cannot be queried.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

std::string_view server_mode(Branch b) {
  switch (b) {
    case Branch::Prod:
      return "ReleaseHost";
    case Branch::PublicTest:
      return "PublicTestHost";
    case Branch::Test:
      return "TestHost";
    case Branch::Dev:
      return "DevHost";
  }
  return "ReleaseHost";
}

std::string LaunchError::text() const {
  return kind == Kind::ExecutableMissing ? "game executable not found at " + detail : "I/O error: " + detail;
}

void set_heartbeat_interval(std::chrono::milliseconds interval) { g_heartbeat_ms = interval.count(); }

Result<GameProcess, LaunchError> launch_game_process(std::string_view mode, Branch branch) {
  const auto dir = install::game_dir(branch);
  const auto exe = dir / build::kGameExe;
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) {
    logger()->warn("launch_game: executable missing at {}", install::path_text(exe));
    return fail(LaunchError{LaunchError::Kind::ExecutableMissing, install::path_text(exe)});
  }

  std::vector<std::string> env = game_environment(mode);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe_text = exe.string(), flag = "--server-mode", mode_text(mode);
  char* argv[] = {exe_text.data(), flag.data(), mode_text.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Only standard input, output and error are the game's; nothing else of the launcher leaks.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t default_signals;
  sigfillset(&default_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(LaunchError{LaunchError::Kind::Io, fs::os_error_text(rc)});

  logger()->info("launch_game: spawned {} (pid={}) cwd={} server_mode={}", install::path_text(exe), pid,
                 install::path_text(dir), mode);
  return GameProcess{pid, open_pidfd(pid)};
}

void watch_game_process(GameProcess child, desktop::App& app) {
  int exit_code = -1;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(child.pid, &status, WNOHANG);
    if (r < 0) {
      if (errno == EINTR) continue;
      logger()->warn("launch_game: wait failed for pid={}: {}", child.pid, fs::os_error_text(errno));
      break;
    }
    if (r == child.pid) {
      exit_code = exit_code_of(status);
      break;
    }
    if (auto hb = record_playtime_heartbeat(now_unix_seconds()); !hb) {
      logger()->warn("playtime: heartbeat failed for pid={}: {}", child.pid, hb.error());
    }
    // Sleep until the next heartbeat, waking at once when the game ends so it is credited to
    // the moment it really ended and the front end learns of it without delay.
    const int wait_ms = static_cast<int>(g_heartbeat_ms.load());
    if (child.pidfd >= 0) {
      pollfd p{child.pidfd, POLLIN, 0};
      ::poll(&p, 1, wait_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
  }
  if (child.pidfd >= 0) ::close(child.pidfd);

  PlaytimeStats stats;
  if (auto fin = finalize_playtime(now_unix_seconds()); fin) {
    stats = *fin;
  } else {
    logger()->warn("playtime: failed to finalize pid={}: {}", child.pid, fin.error());
    stats = get_playtime_stats();
  }
  g_game_running.store(false, std::memory_order_release);
  logger()->info("launch_game: child (pid={}) exited with code {}", child.pid, exit_code);
  app.emit("game-exited", Json{{"exit_code", exit_code}});
  app.emit("playtime-updated", json::encode(stats));
}

Result<Json> launch_game(desktop::App& app) {
  logger()->info("launch_game: invoked");
  if (g_game_running.exchange(true)) return fail("game is already running");
  const Branch branch = effective_branch(settings::load_settings());
  const std::string_view mode = server_mode(branch);
  logger()->info("launch_game: branch={} server_mode={}", branch_name(branch), mode);

  auto child = launch_game_process(mode, branch);
  if (!child) {
    g_game_running.store(false, std::memory_order_release);
    logger()->warn("launch_game: failed to spawn: {}", child.error().text());
    return fail(child.error().text());
  }
  if (auto started = start_playtime_tracking(now_unix_seconds()); !started) {
    logger()->warn("playtime: failed to start tracking: {}", started.error());
  }
  GameProcess process = *child;
  try {
    std::thread([process, &app] { watch_game_process(process, app); }).detach();
  } catch (const std::system_error& e) {
    // Without a watcher nobody reaps or credits this game. The session stays open (the next
    // start credits it up to its heartbeat) and the flag is cleared so a later launch works.
    logger()->warn("launch_game: watcher thread failed: {}", e.what());
    if (process.pidfd >= 0) ::close(process.pidfd);
    g_game_running.store(false, std::memory_order_release);
  }
  return Json(nullptr);
}

void register_launch_commands(CommandTable& table) {
  table.add(make_command<>("launch_game", Runs::Task, {}, [](desktop::App& app) { return launch_game(app); }));
  table.add(make_command<>("get_playtime_stats", Runs::AtOnce, {},
                           [](desktop::App&) -> Result<Json> { return json::encode(get_playtime_stats()); }));
}

}  // namespace vl::launch
