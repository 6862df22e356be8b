// File helpers shared by every store that writes files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vl::fs {

// Owns one file descriptor and closes it when it goes. It moves, it is never copied.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  bool valid() const { return fd >= 0; }
  void reset(int f = -1);
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
  // Closes now and reports the close's error, the last chance to learn of a failed write.
  Status close();
};

// The operating system's description of an error number, as "<text> (os error N)".
std::string os_error_text(int err);

// Writes every byte, going on after EINTR and short writes; a write that takes nothing fails
// with EIO instead of looping for ever. Fails with the OS error text and leaves errno at the
// failure's number.
Status write_all(int fd, std::string_view bytes);
// The same over a connected socket, with MSG_NOSIGNAL: a peer that went away is an EPIPE
// failure, not a SIGPIPE that ends the launcher.
Status send_all(int socket, std::string_view bytes);

// What kept a file from being written: the step ("create", "write", "flush", "close",
// "rename") and the OS error text.
struct WriteError {
  std::string step;
  std::string os_error;
};

// Writes bytes to "<name>.tmp" beside path (created with mode, less the umask), fsyncs it,
// renames it over path and fsyncs the folder, so a crash or power loss leaves the old file or
// the new one, never a torn one. The folder must exist. On failure the target is untouched
// and the temporary file is gone.
Result<void, WriteError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                           mode_t mode = 0644);

enum class ReadOutcome { Ok, NotFound, Failed };
struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Failed;
  std::string bytes;
  std::string error;  // OS error text when Failed
};
// The largest file read_file reads unless told otherwise: far above any settings or state
// file, far below what would exhaust memory.
inline constexpr std::uint64_t kMaxReadBytes = 64ull << 20;
// Reads a whole regular file of at most max_bytes. Anything else fails at once with a text that
// says why: a FIFO, socket or device (reading one could block for ever or never end), a folder,
// or a file larger than max_bytes (also one that grows past it while being read).
ReadResult read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxReadBytes);

// Creates path and every missing folder above it. Fails with the OS error text.
Status create_dirs(const std::filesystem::path& path);

// The user's home folder: $HOME when it is an absolute path, else the home folder of the
// user's passwd entry; empty when neither names one.
std::filesystem::path home_dir();

}  // namespace vl::fs
