// The install-state record of one branch and its file: what is installed, from which release,
// where, when, and the file list taken right after the install.
//
// Thread safety: read_state and write_state may be called from any thread. Writes of one
// branch's file are serialised (they share the "<file>.tmp" name); a reader sees the old file
// or the new one, never a partial one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/branch.h"
#include "util/file_error.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::install {

// One file of the inventory: its path relative to the game folder ("/"-separated) and size.
struct FileEntry {
  std::string path;
  std::uint64_t size_bytes = 0;

  static const json::Record<FileEntry>& record();
  bool operator==(const FileEntry&) const = default;
};

struct InstalledState {
  std::string installed_version;
  std::string installed_platform;
  std::string installed_path;
  std::string last_check_utc;                           // RFC 3339
  std::optional<std::vector<FileEntry>> file_manifest;  // none: no list was taken

  static const json::Record<InstalledState>& record();
  bool operator==(const InstalledState&) const = default;
};

struct StateFile {
  static constexpr std::string_view kNoun = "state";
};
// Its text(): "I/O error: {}" or "invalid state JSON: {}".
using StateError = JsonFileError<StateFile>;

template <class T>
using StateResult = Result<T, StateError>;

// The record as it is stored: pretty JSON, keys in order, file_manifest always written.
std::string serialize_state(const InstalledState& state);
StateResult<InstalledState> parse_state(std::string_view bytes);

// The branch's record; none when it has no state file (a fresh install). A record left pending
// by a run killed during its swap is taken up or dropped first (install/pending_state.h).
StateResult<std::optional<InstalledState>> read_state(Branch branch);
// Replaces the branch's state file (creating its folder) through "<file>.tmp", fsync and rename.
StateResult<void> write_state(Branch branch, const InstalledState& state);

}  // namespace vl::install
