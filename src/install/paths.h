// Where each release branch keeps its installation: the install-state file, the game folder and
// the download folder. Computing a location never touches the disk; creating folders is the
// caller's business.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/branch.h"

namespace vl::install {

// <launcher dir>/state.json for prod, <launcher dir>/state-<branch>.json for the others.
std::filesystem::path state_file_path(Branch branch);
// <data dir>/Game for prod, <data dir>/Game-<branch> for the others (beside "Launcher").
std::filesystem::path game_dir(Branch branch);
// <launcher dir>/downloads/<branch>, named after the branch for prod too.
std::filesystem::path download_dir(Branch branch);
// The run lock's file name in a download folder, which no archive may take.
inline constexpr std::string_view kInstallLockName = ".install.lock";
// <download dir>/.install.lock: held for the whole of an install run of the branch.
std::filesystem::path install_lock_path(Branch branch);
// "<state file>.pending": the record of a swap under way (see install/pending_state.h).
std::filesystem::path pending_state_path(Branch branch);
// <launcher dir>/game-session.json for prod, game-session-<branch>.json for the others: the
// sessions of the games the launcher started from the branch's game folder.
std::filesystem::path game_session_path(Branch branch);
// <launcher dir>/logs, shared by every branch.
std::filesystem::path logs_dir();

// A path as UTF-8 text for records and answers: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The same for any byte string.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vl::install
