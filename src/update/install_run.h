// The install and update run of a branch: manifest, download and verification, extraction into
// a staging folder beside the game folder, the swap that puts it in place (the old folder kept
// until the new one stands, and put back when the swap fails), the file inventory and the new
// install state. Install and update are the same run; a first install has nothing to back up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/app.h"
#include "update/error.h"
#include "util/result.h"

namespace vl::update {

// The path's parent joined with "<file name>.<suffix>"; none for a path without a file name.
std::optional<std::filesystem::path> sibling_path(const std::filesystem::path& path, std::string_view suffix);

// How the staging folder is put in place. Tests replace the renames to fail on cue; the run
// uses the ones the application holds as its state (app.manage<SwapOps>(...)), if any.
struct SwapOps {
  // rename(from, to): 0 or an errno value.
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
  // Atomic exchange of two existing folders: 0, or an errno value (EINVAL/ENOSYS when the
  // filesystem cannot, which falls back to the two renames).
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  static SwapOps system();
};

struct ExtractJob {
  std::filesystem::path archive;
  std::filesystem::path target;  // the game folder
  // Runs extraction work on other threads (the runtime's blocking pool); unset: own threads.
  std::function<void(std::function<void()>)> spawn;
  SwapOps ops = SwapOps::system();
  // Runs once the staged folder is complete, right before the swap; an error refuses the swap
  // (the staged folder is removed). The run refuses here while the game runs, and writes the
  // new record beside the old one so that a kill after the swap leaves a record that matches.
  std::function<Result<void, UpdateError>(const std::filesystem::path& staged)> before_swap = nullptr;
};

// Extracts the archive into "<target>.new" and swaps it in; see the install run above.
Result<void, UpdateError> extract_and_swap(const ExtractJob& job);

// The start_update command body.
Result<Json> start_update(desktop::App& app);

}  // namespace vl::update
