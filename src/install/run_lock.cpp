#include "install/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "install/paths.h"
#include "util/posix.h"

namespace vl::install {

Result<std::optional<InstallLock>> InstallLock::try_acquire(Branch branch) {
  const auto path = install_lock_path(branch);
  if (auto made = fs::create_dirs(path.parent_path()); !made) return fail(made.error());
  for (;;) {
    // Close-on-exec: a game or relaunched launcher started during the run must not inherit it.
    fs::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return fail(fs::os_error_text(errno));
    // flock locks belong to the open file, so a second open in this same process is refused too.
    if (const int err = posix::lock_file(fd.fd, posix::LockWait::NotAtAll); err != 0) {
      if (err == EWOULDBLOCK) return std::optional<InstallLock>{};
      return fail(fs::os_error_text(err));
    }
    // The holder before us may have removed the file between our open and our lock: the lock
    // counts only when it is on the file that the path still names.
    struct stat held {
    }, named{};
    if (::fstat(fd.fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return std::optional<InstallLock>(InstallLock(std::move(fd), path));
    }
  }
}

InstallLock::~InstallLock() {
  if (fd_.valid()) ::unlink(path_.c_str());
}

}  // namespace vl::install
