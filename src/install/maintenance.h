// Looking after the installation of the effective branch: open the logs or game folder, forget
// the install state, remove the game, and check the installed files against the list recorded
// at install time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "install/state.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::install {

struct WrongSizeEntry {
  std::string path;
  std::uint64_t expected_bytes = 0;
  std::uint64_t actual_bytes = 0;
  static const json::Record<WrongSizeEntry>& record();
  bool operator==(const WrongSizeEntry&) const = default;
};

struct VerifyFilesResult {
  std::vector<std::string> missing;
  std::vector<WrongSizeEntry> wrong_size;
};

// Compares the recorded list with what lies under root; never fails, every problem with one
// file counts against that file. Only what lies inside root is read: a recorded path that is
// absolute or climbs out with "..", or that leads out through a link, is missing and not
// followed. Links that stay inside are followed; anything but a plain file is missing.
VerifyFilesResult verify_files(const std::filesystem::path& root, const std::vector<FileEntry>& entries);

// Removes a folder and everything in it without following links: a link inside is removed as
// an entry, what it points to stays. Fails with the OS error text of the first failure.
Status remove_tree(const std::filesystem::path& dir);

// Where the game of a folder lives: the folder itself, or, when the folder is a symbolic link to
// a folder, the folder it points to (a player may keep the game on another disk that way), so
// that installing or removing the game never replaces the link while its target is orphaned
// with the old game in it. Fails with a text of its own for a link to nothing or to a file.
Result<std::filesystem::path> resolve_game_folder(const std::filesystem::path& dir);

// ---- the maintenance commands' bodies (install/commands.cpp registers them) -----------------

// The logs folder / the effective branch's game folder, made when missing, opened with the
// desktop's default handler.
Result<Json> open_logs_folder(desktop::App& app);
Result<Json> open_install_folder(desktop::App& app);
// Removes the effective branch's install state file (and a record left pending by a killed run);
// nothing there is no error.
Result<Json> reset_launcher_state();
// Removes the effective branch's game folder (refused while the game runs; a folder that is a
// link goes with the folder it points to) and its install state.
Result<Json> uninstall_game();
// Checks the recorded file list of the effective branch's install against the disk.
Result<Json> verify_install();

}  // namespace vl::install
