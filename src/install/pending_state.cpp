#include "install/pending_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "install/paths.h"
#include "install/run_lock.h"
#include "util/fs.h"
#include "util/log.h"

namespace vl::install {

namespace {

auto logger() { return log::get(log::kInstall); }

// The folder the state is for, by device and inode: a rename keeps both, so after the swap the
// game folder has the staged folder's identity and before it (or after a rollback) it has not.
struct PendingState {
  std::uint64_t folder_device = 0;
  std::uint64_t folder_inode = 0;
  InstalledState state;

  static const json::Record<PendingState>& record() {
    static const json::Record<PendingState> r(
        "PendingState",
        {json::required("folder_device", &PendingState::folder_device),
         json::required("folder_inode", &PendingState::folder_inode), json::required("state", &PendingState::state)});
    return r;
  }
};

// Links are followed: a game folder that is a link is installed into where it points.
bool identity_of(const std::filesystem::path& dir, std::uint64_t& device, std::uint64_t& inode) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  device = static_cast<std::uint64_t>(st.st_dev);
  inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace

StateResult<void> write_pending_state(Branch branch, const InstalledState& state, const std::filesystem::path& staged) {
  PendingState pending;
  pending.state = state;
  if (!identity_of(staged, pending.folder_device, pending.folder_inode)) {
    return fail(StateError{StateError::Kind::Io, fs::os_error_text(errno != 0 ? errno : ENOTDIR)});
  }
  const auto path = pending_state_path(branch);
  if (auto made = fs::create_dirs(path.parent_path()); !made)
    return fail(StateError{StateError::Kind::Io, made.error()});
  if (auto written = fs::write_file_atomic(path, json::write_pretty(json::encode(pending))); !written) {
    return fail(StateError{StateError::Kind::Io, written.error().os_error});
  }
  return {};
}

void drop_pending_state(Branch branch) { ::unlink(pending_state_path(branch).c_str()); }

void settle_pending_state(Branch branch) {
  const auto path = pending_state_path(branch);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  auto lock = InstallLock::try_acquire(branch);
  if (!lock) {
    logger()->warn("read_state: cannot settle {}: {}", path.string(), lock.error());
    return;
  }
  if (!lock->has_value()) return;  // a run is under way and settles it itself

  auto file = fs::read_file(path);
  if (file.outcome != fs::ReadOutcome::Ok) return;
  auto pending = json::decode<PendingState>(file.bytes);
  std::uint64_t device = 0, inode = 0;
  if (pending && identity_of(pending->state.installed_path, device, inode) && device == pending->folder_device &&
      inode == pending->folder_inode) {
    if (auto written = write_state(branch, pending->state); !written) {
      logger()->warn("read_state: could not take up {}: {}", path.string(), written.error().text());
      return;
    }
    logger()->info("read_state: took up version={} from {}: the swap was done", pending->state.installed_version,
                   path.string());
  } else {
    logger()->info("read_state: dropped {}: the swap was not done", path.string());
  }
  ::unlink(path.c_str());
}

}  // namespace vl::install
