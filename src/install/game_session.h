// Whether the game of a branch is running, across launcher processes. The launcher starts the
// game in a session of its own and records that session (its id, the leader's start time and
// the boot it belongs to) in the branch's session file, so every process of the game's session
// counts, wherever its executable or working folder lies: a game started through a script that
// changes folder is found, and a later launcher process still knows the games an earlier one
// started. A process whose executable lies inside the game folder (a game started by hand)
// counts too; a process that merely stands in the folder (a shell) does not.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "settings/branch.h"
#include "util/result.h"

namespace vl::install {

// Records the session led by leader (a game just started with its own session) for the branch;
// sessions that have ended are dropped from the file. Fails with the OS error text.
Status record_game_session(Branch branch, pid_t leader);

// A process of the branch's game (other than this one): a member of a recorded session that is
// still alive, or a process whose executable lies inside dir. None when there is none.
std::optional<pid_t> game_process(Branch branch, const std::filesystem::path& dir);

}  // namespace vl::install
