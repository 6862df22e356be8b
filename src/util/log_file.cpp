/*
 * Writes log records to a file that is renamed away and started anew when the next record would
 * pass the size limit. Opening makes the folder and the file, then the sink joins the shared set.
 * From there each record runs through sink_it_, which rotates or reopens as needed before it
 * writes. The descriptor and the byte count rely on the base sink's lock, which is held around
 * sink_it_.
 */
#include "util/log_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "util/fs.h"
#include "util/log.h"

namespace vl::log {

void hold_library_targets_to_warn() {
  for (const char* target : kLibraryTargets) get(target)->set_level(spdlog::level::warn);
}

std::string rotated_file_name(std::string_view stem, std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  // tm counts years from 1900 and months from 0: March 2025 is held as 125 and 2.
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", stem, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {
bool path_exists(const std::filesystem::path& p) {
  // lstat does not follow links, so a dangling link still counts as a taken name.
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Moves an existing file out of the way by appending ".bak"; a ".bak" of that name is moved
// aside the same way first, so a burst of rotations within one second overwrites nothing.
void move_aside(const std::filesystem::path& p) {
  std::filesystem::path bak = p;
  bak += ".bak";
  // rename silently replaces its target, so the name is cleared first: x.log.bak becomes
  // x.log.bak.bak, then x.log becomes x.log.bak.
  if (path_exists(bak)) move_aside(bak);
  ::rename(p.c_str(), bak.c_str());
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::filesystem::path dir, std::uint64_t max_bytes, std::string stem, Clock clock)
    : dir_(std::move(dir)), max_bytes_(max_bytes), stem_(std::move(stem)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

RotatingFileSink::~RotatingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<RotatingFileSink>> RotatingFileSink::open(const std::filesystem::path& dir,
                                                                 std::uint64_t max_bytes, std::string stem,
                                                                 Clock clock) {
  if (auto made = fs::create_dirs(dir); !made) {
    return fail(fmt::format("cannot make the log folder {}: {}", dir.string(), made.error()));
  }
  std::shared_ptr<RotatingFileSink> sink(new RotatingFileSink(dir, max_bytes, std::move(stem), std::move(clock)));
  if (auto opened = sink->open_current(); !opened) return fail(opened.error());
  return sink;
}

Status RotatingFileSink::open_current() {
  auto path = current_path();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("{}: {}", path.string(), fs::os_error_text(errno)));
  struct stat st {};
  // Bytes left by an earlier run count towards the limit.
  size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  fd_ = fd;
  return {};
}

void RotatingFileSink::rotate() {
  ::close(fd_);
  // If reopening fails, the -1 makes sink_it_ try again at the next record instead of using a
  // closed descriptor.
  fd_ = -1;
  auto target = dir_ / rotated_file_name(stem_, clock_());
  if (path_exists(target)) move_aside(target);
  ::rename(current_path().c_str(), target.c_str());
  // When the rename failed the old file is reopened and grows on: nothing is lost.
  (void)open_current();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // With a limit of 100 and 90 bytes in the file, a 10-byte record still fits and an 11-byte one
  // rotates first. An empty file is not rotated, so a record larger than the limit goes into it
  // whole.
  if (fd_ >= 0 && size_ > 0 && size_ + formatted.size() > max_bytes_) rotate();
  if (fd_ < 0 && !open_current()) return;
  // A full disk must not stop the launcher; the record is lost.
  (void)fs::write_all(fd_, std::string_view(formatted.data(), formatted.size()));
  size_ += formatted.size();
}

Status start_file_logging(const std::filesystem::path& dir) {
  auto sink = RotatingFileSink::open(dir);
  if (!sink) return fail(sink.error());
  // A second call would add a second sink, and each record would be written twice.
  add_sink(*sink);
  return {};
}

}  // namespace vl::log
