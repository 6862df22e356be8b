// File helpers shared by every store that writes files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vl::fs {

// Owns one file descriptor and closes it when it goes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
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

// Writes bytes to "<name>.tmp" beside path, fsyncs it, renames it over path and fsyncs the
// folder, so a crash or power loss leaves the old file or the new one, never a torn one. The
// folder must exist. Fails with the OS error text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

enum class ReadOutcome { Ok, NotFound, Failed };
struct ReadResult {
  ReadOutcome outcome = ReadOutcome::Failed;
  std::string bytes;
  std::string error;  // OS error text when Failed
};
// Reads a whole file.
ReadResult read_file(const std::filesystem::path& path);

// Creates path and every missing folder above it. Fails with the OS error text.
Status create_dirs(const std::filesystem::path& path);

// The user's home folder: $HOME when it is an absolute path, else the home folder of the
// user's passwd entry; empty when neither names one.
std::filesystem::path home_dir();

}  // namespace vl::fs
