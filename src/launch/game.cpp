#include "launch/game.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "build_config.h"
#include "install/game_session.h"
#include "install/paths.h"
#include "launch/playtime.h"
#include "settings/settings.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/process.h"

namespace vl::launch {

namespace {
// Process-wide on purpose: one game start is watched at a time in the launcher process.
std::atomic<bool> g_game_running{false};

auto logger() { return log::get(log::kCore); }

constexpr std::string_view kModeVar = "VANTOREL_SERVER_MODE";

// The launcher's environment for a child with every VANTOREL_SERVER_MODE entry replaced by one
// for mode.
std::vector<std::string> game_environment(std::string_view mode) {
  std::vector<std::string> env;
  for (auto& entry : child_environment()) {
    if (entry.size() > kModeVar.size() && entry.compare(0, kModeVar.size(), kModeVar) == 0 &&
        entry[kModeVar.size()] == '=')
      continue;
    env.push_back(std::move(entry));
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

Result<GameProcess, LaunchError> launch_game_process(std::string_view mode, Branch branch) {
  const auto dir = install::game_dir(branch);
  const auto exe = dir / build::kGameExe;
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) {
    logger()->warn("launch_game: executable missing at {}", install::path_text(exe));
    return fail(LaunchError{LaunchError::Kind::ExecutableMissing, install::path_text(exe)});
  }

  // Only standard input, output and error are the game's; nothing else of the launcher leaks.
  auto pid = spawn_detached(
      SpawnRequest{exe, {exe.string(), "--server-mode", std::string(mode)}, game_environment(mode), dir});
  if (!pid) return fail(LaunchError{LaunchError::Kind::Io, pid.error()});

  logger()->info("launch_game: spawned {} (pid={}) cwd={} server_mode={}", install::path_text(exe), *pid,
                 install::path_text(dir), mode);
  // The game leads a session of its own; recorded, it is known to be running by every process
  // it starts and by later launcher processes, wherever those run from.
  if (auto recorded = install::record_game_session(branch, *pid); !recorded) {
    logger()->warn("launch_game: could not record the game's session: {}", recorded.error());
  }
  return GameProcess{*pid, open_pidfd(*pid)};
}

void watch_game_process(GameProcess child, desktop::App& app) {
  const auto* period = app.try_state<HeartbeatPeriod>();
  const int wait_ms = static_cast<int>(period != nullptr ? period->every.count() : HeartbeatPeriod{}.every.count());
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
  app.emit(kGameExitedEvent, Json{{"exit_code", exit_code}});
  app.emit(kPlaytimeUpdatedEvent, json::encode(stats));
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

}  // namespace vl::launch
