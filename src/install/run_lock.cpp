#include "install/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "install/paths.h"

namespace vl::install {

Result<std::optional<InstallLock>> InstallLock::try_acquire(Branch branch) {
  const auto path = install_lock_path(branch);
  if (auto made = fs::create_dirs(path.parent_path()); !made) return fail(made.error());
  // Close-on-exec: a game or relaunched launcher started during the run must not inherit it.
  fs::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return fail(fs::os_error_text(errno));
  // flock locks belong to the open file, so a second open in this same process is refused too.
  while (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<InstallLock>{};
    return fail(fs::os_error_text(errno));
  }
  return std::optional<InstallLock>(InstallLock(std::move(fd)));
}

}  // namespace vl::install
