// Starting the installed game of the effective branch and watching it for playtime. Only one
// game start is watched at a time within one launcher process; the command answers as soon as
// the process has started and the watcher runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "settings/branch.h"
#include "util/result.h"

namespace vl::launch {

// Sent to every window when the watched game has ended: {"exit_code"}; then the new playtime.
inline constexpr const char* kGameExitedEvent = "game-exited";
inline constexpr const char* kPlaytimeUpdatedEvent = "playtime-updated";

// The server mode of each branch: "ReleaseHost", "PublicTestHost", "TestHost", "DevHost".
std::string_view server_mode(Branch b);

struct LaunchError {
  enum class Kind { ExecutableMissing, Io };
  Kind kind = Kind::Io;
  std::string detail;  // the executable's path, or the OS error text
  // "game executable not found at {}" or "I/O error: {}".
  std::string text() const;
};

struct GameProcess {
  pid_t pid = -1;
  int pidfd = -1;  // -1 when the kernel has no pidfd; the watcher then polls
};

// Starts "<game dir>/<game exe>" with --server-mode <mode>, the launcher's environment with
// VANTOREL_SERVER_MODE replaced by the mode, the game folder as working folder, in a session of
// its own (recorded for the branch, see install/game_session.h) and with no descriptor of the
// launcher's beyond standard input, output and error.
Result<GameProcess, LaunchError> launch_game_process(std::string_view mode, Branch branch);

// The watcher's body: heartbeats while the game runs, then the playtime credit, the running
// flag cleared, "game-exited" and "playtime-updated". Blocks until the game has ended.
void watch_game_process(GameProcess child, desktop::App& app);

// How often the watcher records a heartbeat while the game runs: 30 s, unless the application
// holds another period as its state (tests shorten it with app.manage<HeartbeatPeriod>(200ms)).
struct HeartbeatPeriod {
  std::chrono::milliseconds every{30'000};
};

// The launch_game command body.
Result<Json> launch_game(desktop::App& app);

}  // namespace vl::launch
