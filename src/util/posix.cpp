/*
 * Wraps Linux calls for file locks, /proc/self and the exchange of paths; the functions share no
 * state. Failures come back as values: an errno number, an error code, a Result or an empty
 * optional.
 */
#include "util/posix.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/fs.h"

namespace vl::posix {

int lock_file(int fd, LockWait wait) {
  const int operation = LOCK_EX | (wait == LockWait::NotAtAll ? LOCK_NB : 0);
  for (;;) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

std::filesystem::path self_executable(std::error_code& ec) {
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

// "a\0\0b\0" gives "a", "" and "b": an empty argument is kept, and the final NUL adds none.
std::vector<std::string> split_arguments(std::string_view nul_separated) {
  std::vector<std::string> out;
  std::string_view rest = nul_separated;
  while (!rest.empty()) {
    const std::size_t nul = rest.find('\0');
    out.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

Result<std::vector<std::string>> self_arguments() {
  auto r = fs::read_file("/proc/self/cmdline");
  if (r.outcome != fs::ReadOutcome::Ok) return fail(r.error);
  return split_arguments(r.bytes);
}

std::optional<unsigned> self_umask() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return std::nullopt;
  char line[256];
  // The digits are read as octal, so 0022 yields decimal 18. The blank in the pattern also matches
  // a tab.
  unsigned mask = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
  std::fclose(f);
  if (!found) return std::nullopt;
  return mask & 0777;
}

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef SYS_renameat2
  // Called by number, so no C library wrapper is needed. Both paths must exist, and relative ones
  // start at the working folder.
  const long r = ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  return r == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

}  // namespace vl::posix
