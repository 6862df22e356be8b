/*
 * Loads and stores one install record per branch as JSON. Reading settles a pending record, then
 * reads the file and parses it; a missing file is a success with an empty result, while a failed
 * read or parse is an error of kind Io or Json. Writing creates the folder, encodes the record,
 * and replaces the file while holding that branch's lock.
 */
#include "install/state.h"

#include <array>
#include <mutex>

#include "install/paths.h"
#include "install/pending_state.h"
#include "util/fs.h"
#include "util/log.h"

namespace vl::install {

const json::Record<FileEntry>& FileEntry::record() {
  static const json::Record<FileEntry> r("FileEntry", {
                                                          json::required("path", &FileEntry::path),
                                                          json::required("size_bytes", &FileEntry::size_bytes),
                                                      });
  return r;
}

// The key strings are the stored format: rename one and files already written with the old key no
// longer match.
const json::Record<InstalledState>& InstalledState::record() {
  static const json::Record<InstalledState> r(
      "InstalledState", {
                            json::required("installed_version", &InstalledState::installed_version),
                            json::required("installed_platform", &InstalledState::installed_platform),
                            json::required("installed_path", &InstalledState::installed_path),
                            json::required("last_check_utc", &InstalledState::last_check_utc),
                            json::field("file_manifest", &InstalledState::file_manifest),
                        });
  return r;
}

std::string serialize_state(const InstalledState& state) { return json::write_pretty(json::encode(state)); }

StateResult<InstalledState> parse_state(std::string_view bytes) {
  auto rec = json::decode<InstalledState>(bytes);
  if (!rec) return fail(StateError{StateError::Kind::Json, rec.error()});
  return std::move(rec).value();
}

StateResult<std::optional<InstalledState>> read_state(Branch branch) {
  auto log = log::get(log::kInstall);
  // Comes before the read because settling may change which record the file holds; a read made
  // first could answer the outdated one.
  settle_pending_state(branch);
  const auto path = state_file_path(branch);
  auto file = fs::read_file(path);
  if (file.outcome == fs::ReadOutcome::NotFound) {
    log->info("read_state: no state file at {} (fresh install)", path.string());
    return std::optional<InstalledState>{};
  }
  if (file.outcome == fs::ReadOutcome::Failed) {
    log->warn("read_state: failed to read {}: {}", path.string(), file.error);
    return fail(StateError{StateError::Kind::Io, file.error});
  }
  auto state = parse_state(file.bytes);
  // A file that exists but does not parse is reported as an error, so it is not mistaken for a
  // fresh install.
  if (!state) return fail(state.error());
  log->info("read_state: loaded version={} platform={} from {}", state->installed_version, state->installed_platform,
            path.string());
  return std::optional<InstalledState>(std::move(state).value());
}

namespace {
// Two writers of one state file would share its ".tmp" name and could rename a file the other
// is still filling, so the writes of each branch take turns.
std::mutex& write_lock(Branch branch) {
  // One mutex per entry of kBranchNames, indexed by the branch's numeric value, which must stay
  // below kBranchNames.size(); a branch added to the enum needs its name in that table too.
  static std::array<std::mutex, kBranchNames.size()> locks;
  return locks[static_cast<std::size_t>(branch)];
}
}  // namespace

StateResult<void> write_state(Branch branch, const InstalledState& state) {
  const auto path = state_file_path(branch);
  if (auto made = fs::create_dirs(path.parent_path()); !made) {
    return fail(StateError{StateError::Kind::Io, made.error()});
  }
  std::string bytes;
  // Encoding runs before the lock and the file write, so an exception here becomes a Json error
  // and the stored file stays as it was.
  try {
    bytes = serialize_state(state);
  } catch (const std::exception& e) {
    return fail(StateError{StateError::Kind::Json, e.what()});
  }
  {
    // The inner block ends the lock before the log line, so other writers of the branch wait for
    // the file work only.
    std::lock_guard lk(write_lock(branch));
    if (auto written = fs::write_file_atomic(path, bytes); !written) {
      return fail(StateError{StateError::Kind::Io, written.error().os_error});
    }
  }
  log::get(log::kInstall)
      ->info("write_state: persisted version={} platform={} to {}", state.installed_version, state.installed_platform,
             path.string());
  return {};
}

}  // namespace vl::install
