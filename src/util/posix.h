// The POSIX and Linux calls that the portable modules would otherwise each make in their own
// way, gathered here so that they are written once and a port to another system knows what to
// replace: the advisory lock on an open file, what the kernel tells a process about itself
// under /proc/self, and the exchange of two paths in one step.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/result.h"

namespace vl::posix {

enum class LockWait { UntilFree, NotAtAll };

// Takes an exclusive lock (flock) on the open file fd, again when a signal interrupts the call.
// Answers 0 once it is held; EWOULDBLOCK when another open file description holds it and wait
// is NotAtAll; any other errno as it came. The lock belongs to the open file: a second open of
// the same file in this very process is refused too, and closing fd releases it.
int lock_file(int fd, LockWait wait);

// The running program's executable as the kernel names it (/proc/self/exe); ec is set when it
// cannot be read. A replaced executable ends in " (deleted)".
std::filesystem::path self_executable(std::error_code& ec);

// The arguments of a NUL-separated argument list (/proc/<pid>/cmdline): argv[0] first, each up
// to its NUL, the last one also without a NUL after it.
std::vector<std::string> split_arguments(std::string_view nul_separated);

// The process's arguments as it was started, argv[0] first (before any toolkit took its own
// options out of argv); an error with the read's text when /proc/self/cmdline cannot be read.
Result<std::vector<std::string>> self_arguments();

// The process's file mode creation mask as /proc/self/status reports it, read without changing
// it (umask() itself would change it for every thread for a moment); none when not reported.
std::optional<unsigned> self_umask();

// Swaps what a and b name in one step (renameat2 with RENAME_EXCHANGE): 0, or the errno;
// ENOSYS where the kernel or the C library has no such call.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vl::posix
