/*
 * Turns POSIX file and socket calls into helpers that report failure as a value with the operating
 * system's error text. Descriptors opened here are held by Fd, so early returns still close them.
 * write_file_atomic runs write_all, fsync, close and rename in that order and removes its
 * temporary file when a step after the open fails. read_file inspects the opened descriptor before
 * reading and enforces the size limit again as bytes arrive.
 */
#include "util/fs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vl::fs {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Drops the result of the close; Fd::close is the way to learn of an error. f must not be the
// descriptor already held, since that one is closed first.
void Fd::reset(int f) {
  if (fd >= 0) ::close(fd);
  fd = f;
}

Status Fd::close() {
  if (fd < 0) return {};
  // release() empties the Fd before the system call, so the destructor cannot close the same
  // number a second time, even when this close fails.
  int rc = ::close(release());
  if (rc != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

namespace {

// The text is built first and errno set last, because formatting may change errno and callers may
// still want to read it.
Failure<std::string> os_failure(int err) {
  Failure<std::string> f{os_error_text(err)};
  errno = err;
  return f;
}

// The one loop behind write_all and send_all; put is ::write or ::send.
template <class Put>
Status put_all(int fd, std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const ssize_t n = put(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) return os_failure(EIO);  // a write that takes nothing would loop for ever
    // After a short write the rest is offered again: if 4 of 10 bytes were taken, the next call
    // starts at the fifth byte with 6 left.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  return put_all(fd, bytes, [](int f, const char* p, std::size_t n) { return ::write(f, p, n); });
}

Status send_all(int socket, std::string_view bytes) {
  return put_all(socket, bytes, [](int s, const char* p, std::size_t n) { return ::send(s, p, n, MSG_NOSIGNAL); });
}

Result<void, WriteError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  std::filesystem::path tmp = path;
  // Appends to the whole name, so "a.json" becomes "a.json.tmp" in the same folder and rename
  // stays within one file system.
  tmp += ".tmp";
  const auto failed = [&](const char* step, std::string os_error) -> Result<void, WriteError> {
    ::unlink(tmp.c_str());
    return fail(WriteError{step, std::move(os_error)});
  };
  {
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    // Nothing was made that could be removed; whatever stands at the temporary name stays.
    if (!f.valid()) return fail(WriteError{"create", os_error_text(errno)});
    if (auto written = write_all(f.fd, bytes); !written) return failed("write", written.error());
    // The data must reach the disk before the rename, or a power loss could leave the new name on
    // incomplete contents.
    if (::fsync(f.fd) != 0) return failed("flush", os_error_text(errno));
    if (auto closed = f.close(); !closed) return failed("close", closed.error());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return failed("rename", os_error_text(errno));
  // The rename is durable only once the folder's entry is on disk; a failure here changes
  // nothing a restart would see, so it is not an error.
  std::filesystem::path dir = path.parent_path();
  // A bare file name has no parent path; its folder is the current one.
  if (dir.empty()) dir = ".";
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.valid()) ::fsync(d.fd);
  return {};
}

ReadResult read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  ReadResult r;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.fd < 0) {
    if (errno == ENOENT) {
      r.outcome = ReadOutcome::NotFound;
    } else {
      r.error = os_error_text(errno);
    }
    return r;
  }
  // Asking the open descriptor rather than the path means the checks apply to the very file that
  // is read.
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    r.error = os_error_text(errno);
    return r;
  }
  if (S_ISDIR(st.st_mode)) {
    // What reading a folder answers, as the operating system words it.
    r.error = os_error_text(EISDIR);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.error = fmt::format("{} is not a regular file", path.string());
    return r;
  }
  const auto too_large = [&] { return fmt::format("{} is larger than {} bytes", path.string(), max_bytes); };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    r.error = too_large();
    return r;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = os_error_text(errno);
      r.bytes.clear();
      return r;
    }
    if (n == 0) break;
    // Checked before appending, so r.bytes never exceeds max_bytes even if the file grew after
    // fstat.
    if (r.bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
      r.error = too_large();
      r.bytes.clear();
      return r;
    }
    r.bytes.append(buf, static_cast<std::size_t>(n));
  }
  r.outcome = ReadOutcome::Ok;
  return r;
}

Status create_dirs(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry yields 0 with found still null. The entry's strings lie in buf, so the
  // returned path copies pw_dir before buf goes.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace vl::fs
