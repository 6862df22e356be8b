// The file inventory of a game folder: every file below it with its size, taken right after an
// install so a later verification can compare against it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/state.h"
#include "util/result.h"

namespace vl::install {

// Every file below root, paths relative to root joined with "/", sorted by their UTF-8 bytes.
// Symbolic links are skipped and not followed; folders themselves are not listed. All or
// nothing: the first error of the walk (an OS error text) is the answer.
Result<std::vector<FileEntry>> list_files(const std::filesystem::path& root);

// Appends the files below dir (a folder inside root, or root itself) to list, unsorted.
Status collect_files(const std::filesystem::path& root, const std::filesystem::path& dir, std::vector<FileEntry>& list);

}  // namespace vl::install
