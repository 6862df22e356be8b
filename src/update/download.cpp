#include "update/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "install/paths.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/log_text.h"
#include "util/sha256.h"
#include "util/text.h"

namespace vl::update {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto kReportEvery = std::chrono::milliseconds(200);
constexpr std::size_t kHashBlock = 1 << 20;
// libcurl's default 16 KiB receive buffer costs a receive call and a sink call per 16 KiB.
constexpr std::size_t kReceiveBuffer = 512 << 10;
// The bytes between the receive thread and the disk: at most kBlocks blocks of kBlockSize (16 MiB).
// Each block gets a write of its own: on ext4 a write of 32 KiB pieces takes a third of the time
// of one of 2 MiB pieces, and a download that wrote its 2 MiB runs with one writev each took
// 1.8 times as long.
constexpr std::size_t kBlockSize = 32 << 10;
constexpr std::uint64_t kBlocks = 512;
constexpr auto kHandOnAfter = std::chrono::milliseconds(100);
// An idle writer or hasher is woken for this many blocks (2 MiB) at a time.
constexpr std::uint64_t kWakeBatch = 64;
// The hash reads the blocks that the receive thread wrote on another core, and it reads them one
// line after another with too few reads in flight to hide that: it runs at two thirds of its
// speed on bytes in its own cache. Copying each piece into a buffer of its own first (a copy
// has many reads in flight) makes the hasher, the slowest of the three threads, a quarter faster.
constexpr std::size_t kHashPiece = 16 << 10;

std::shared_ptr<spdlog::logger> logger() { return log::get(log::kUpdate); }

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using fs::Fd;

// Feeds the file's bytes to the hash, 1 MiB at a time; at most limit bytes when one is given.
// Answers how many bytes were read.
Result<std::uint64_t> hash_fd(int fd, Sha256& hash, std::optional<std::uint64_t> limit) {
  std::vector<char> buf(kHashBlock);
  std::uint64_t done = 0;
  for (;;) {
    std::size_t want = buf.size();
    if (limit) {
      if (done >= *limit) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *limit - done));
    }
    ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fs::os_error_text(errno));
    }
    if (n == 0) break;
    hash.update(buf.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

std::string_view trim_ws(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal u64 with an optional leading "+".
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool visible_ascii(std::string_view s) {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u < 0x7F))) return false;
  }
  return true;
}

// The first byte of a "bytes S-E/T" Content-Range, when the header says one.
std::optional<std::uint64_t> content_range_start(const net::Response& head) {
  auto value = head.header("content-range");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  std::string_view v = trim_ws(*value);
  if (!v.starts_with("bytes")) return std::nullopt;
  v = trim_ws(v.substr(5));
  auto dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return parse_u64(trim_ws(v.substr(0, dash)));
}

// What one request of an attempt came to.
enum class Outcome { Body, Refused, RangeComplete, RangeMisplaced };
}  // namespace

std::string_view phase_name(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::Download:
      return "download";
    case UpdatePhase::Verify:
      return "verify";
    case UpdatePhase::Extract:
      return "extract";
  }
  return "download";
}

Json progress_payload(std::uint64_t bytes_downloaded, std::uint64_t total_bytes, UpdatePhase phase) {
  Json p = Json::object();
  p["bytes_downloaded"] = bytes_downloaded;
  p["total_bytes"] = total_bytes;
  p["phase"] = std::string(phase_name(phase));
  return p;
}

void emit_update_progress(desktop::App& app, std::uint64_t bytes_downloaded, std::uint64_t total_bytes,
                          UpdatePhase phase) {
  app.emit(kUpdateProgressEvent, progress_payload(bytes_downloaded, total_bytes, phase));
}

UpdateResult<std::string> download_file_name(const Manifest& manifest) {
  std::string name;
  if (manifest.filename) name = std::string(trim_ws(*manifest.filename));
  if (name.empty()) {
    std::string_view url = manifest.url;
    url = url.substr(0, url.find_first_of("?#"));
    auto slash = url.rfind('/');
    name = std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
  }
  if (name.empty()) name = "download.zip";
  // One plain file name inside the download folder: nothing that names another folder, a
  // drive or a stream, and no byte the OS would cut the name at.
  const bool refused =
      name == "." || name == ".." || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos;
  // Nor a name of the launcher's own files beside the archives: the branch's run lock (an
  // archive renamed over it would let a second run in while the first extracts) and any
  // partial download (another archive's, or this one's own).
  const bool launchers_own = name == install::kInstallLockName || std::string_view(name).ends_with(".partial");
  if (refused || launchers_own) return fail(UpdateError::bad_destination(install::lossy_utf8(name)));
  return name;
}

bool is_sha256_text(std::string_view digest) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), hex);
}

std::filesystem::path partial_path(const std::filesystem::path& archive) {
  if (!archive.has_filename()) return archive / "download.partial";
  std::filesystem::path p = archive;
  p += ".partial";
  return p;
}

std::uint64_t parse_content_range(const net::Response& head, std::uint64_t size_bytes, bool resumed,
                                  std::uint64_t offset) {
  if (!resumed) return head.content_length().value_or(size_bytes);
  const std::uint64_t fallback = std::max(size_bytes, offset);
  auto value = head.header("content-range");
  if (!value || !visible_ascii(*value)) return fallback;
  auto slash = value->rfind('/');
  if (slash == std::string::npos) return fallback;
  return parse_u64(trim_ws(std::string_view(*value).substr(slash + 1))).value_or(fallback);
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return fail(fs::os_error_text(errno));
  Sha256 hash;
  auto read = hash_fd(f.fd, hash, std::nullopt);
  if (!read) return fail(read.error());
  return hash.hex();
}

namespace {

// A partial file that is not the launcher's own plain file: a symbolic link (writing through it
// would append to, empty or create the file it names, outside the download folder) or a file
// with other names besides (a hard link: its bytes are another path's too).
bool foreign_partial(const struct stat& st) { return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink != 1); }

// The partial file of an earlier attempt: its size, with its bytes fed to hash now so that the
// check after the transfer needs no second read of the archive. 0 when there is none. A link
// in its place is removed (only the link: what it names is not touched) and the download
// starts from the beginning.
UpdateResult<std::uint64_t> resume_partial(const std::filesystem::path& partial, Sha256& hash) {
  struct stat st {};
  if (::lstat(partial.c_str(), &st) != 0) return std::uint64_t{0};
  if (foreign_partial(st)) {
    logger()->warn("download_once: {} is a link, not a download of the launcher's: removing it, starting afresh",
                   partial.string());
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
      return fail(UpdateError::io(fmt::format("cannot remove the link {} in place of the partial download: {}",
                                              install::path_text(partial), fs::os_error_text(errno))));
    }
    return std::uint64_t{0};
  }
  if (!S_ISREG(st.st_mode)) return std::uint64_t{0};
  const auto offset = static_cast<std::uint64_t>(st.st_size);
  if (offset == 0) return offset;
  Fd in(::open(partial.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.fd < 0) return fail(UpdateError::io(fs::os_error_text(errno)));
  struct stat opened {};
  if (::fstat(in.fd, &opened) != 0) return fail(UpdateError::io(fs::os_error_text(errno)));
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    return fail(UpdateError::io("the partial file was replaced while it was being read"));
  }
  auto read = hash_fd(in.fd, hash, offset);
  if (!read) return fail(UpdateError::io(read.error()));
  if (*read != offset) return fail(UpdateError::io("the partial file shrank while it was being read"));
  return offset;
}

// Opens the partial file for the answer's bytes without following a link. Appending goes to the
// file whose first `offset` bytes were hashed, and only while it is still that plain file of
// one name; a fresh start removes whatever has the name and makes a new file, so the bytes
// never land in a file that another name shares.
Result<Fd> open_partial_for_writing(const std::filesystem::path& partial, bool append, std::uint64_t offset) {
  if (append) {
    Fd out(::open(partial.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!out.valid()) {
      if (errno == ELOOP) {
        return fail(
            fmt::format("the partial download {} is a symbolic link: not followed", install::path_text(partial)));
      }
      return fail(fs::os_error_text(errno));
    }
    struct stat st {};
    if (::fstat(out.fd, &st) != 0) return fail(fs::os_error_text(errno));
    if (foreign_partial(st) || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != offset) {
      return fail(fmt::format("the partial download {} changed while it was resumed: not appended to",
                              install::path_text(partial)));
    }
    return out;
  }
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return fail(fs::os_error_text(errno));
  Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return fail(fs::os_error_text(errno));
  return out;
}

// The archive's bytes on their way from the receive thread to the partial file and the hash: a
// ring of blocks that one thread writes to the file and another feeds to the hash, each in the
// order received, so neither the disk nor the hash slows the transfer. The receive thread waits
// while the ring is full, which bounds the memory to kBlocks blocks. A block is handed on when it
// is full, or when it has been filling for kHandOnAfter (by the next push, or, when the server
// sends nothing more for a while, by an idle consumer), so on a slow or stalled link the bytes
// reach the disk soon after they arrive (and a killed launcher keeps them) without a hand-off per
// piece on a fast one. The block being filled is only touched under the lock, which the
// receive thread takes once per piece it pushes. After a write fails the writer writes nothing
// more and push answers false; finish says why.
//
// Waking a thread costs more than writing or hashing a block, so nobody is woken per block: an
// idle consumer is woken once kWakeBatch blocks wait for it (or a short block was handed on, or
// the pipeline closes), and it looks by itself every kHandOnAfter; it then takes every block that
// is there. The waiting receive thread is woken once half of the ring is free.
class BlockPipeline {
 public:
  // Throws std::system_error when a thread cannot be started (none is left running then).
  BlockPipeline(int fd, Sha256& hash) : fd_(fd), hash_(hash) {
    for (std::size_t i = 0; i < kBlocks; ++i) slots_[i].data = ring_.get() + i * kBlockSize;
    writer_ = std::thread([this] { consume(writing_, [this](std::span<const Slot> run) { write(run); }); });
    try {
      start_hasher();
    } catch (...) {
      (void)finish();
      throw;
    }
  }
  ~BlockPipeline() { (void)finish(); }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  bool push(std::string_view bytes) {
    bool wake = false;
    {
      std::unique_lock lock(mu_);
      while (!bytes.empty()) {
        if (fill_ == 0) {
          if (!take_slot(lock)) return false;
          started_ = Clock::now();
        }
        Slot& slot = slots_[produced_ % kBlocks];
        const std::size_t n = std::min(bytes.size(), kBlockSize - fill_);
        std::memcpy(slot.data + fill_, bytes.data(), n);
        fill_ += n;
        bytes.remove_prefix(n);
        if (fill_ == kBlockSize || Clock::now() - started_ >= kHandOnAfter) wake |= publish();
      }
    }
    if (wake) data_cv_.notify_all();
    return !failed_.load(std::memory_order_relaxed);
  }

  // Hands on the last, partly filled block and waits until every byte pushed is written and
  // hashed. Answers the write failure's text, if there was one.
  std::optional<std::string> finish() {
    if (writer_.joinable()) {
      {
        std::lock_guard lock(mu_);
        if (fill_ > 0) publish();
        closing_ = true;
      }
      data_cv_.notify_all();
      writer_.join();
      if (hasher_.joinable()) hasher_.join();
    }
    return error_;
  }

 private:
  void start_hasher() {
    hasher_ = std::thread([this] {
      std::vector<char> near(kHashPiece);
      consume(hashing_, [&](std::span<const Slot> run) {
        for (const Slot& slot : run) {
          for (std::size_t at = 0; at < slot.size; at += kHashPiece) {
            const std::size_t n = std::min(kHashPiece, slot.size - at);
            std::memcpy(near.data(), slot.data + at, n);
            hash_.update(near.data(), n);
          }
        }
      });
    });
  }

  struct Slot {
    char* data = nullptr;
    std::size_t size = 0;
  };
  // One consumer's place in the ring.
  struct Consumer {
    std::uint64_t done = 0;  // blocks it has finished with
    bool idle = false;       // it sleeps until there is work for it
  };

  std::uint64_t free_slots() const { return kBlocks - (produced_ - std::min(writing_.done, hashing_.done)); }

  // Waits (under the caller's lock) until the block after the last published one is free:
  // written and hashed. A full ring is waited on until half of it is free.
  bool take_slot(std::unique_lock<std::mutex>& lock) {
    if (free_slots() == 0 && !failed_.load()) {
      producer_waiting_ = true;
      space_cv_.wait(lock, [this] { return failed_.load() || free_slots() >= kBlocks / 2; });
      producer_waiting_ = false;
    }
    return !failed_.load();
  }

  bool worth_waking(const Consumer& c) const {
    return c.idle && (produced_ - c.done >= kWakeBatch || short_until_ > c.done);
  }

  // Hands on the block being filled (under the lock); answers whether an idle consumer should
  // be woken for it.
  bool publish() {
    const bool short_block = fill_ < kBlockSize;
    slots_[produced_ % kBlocks].size = fill_;
    fill_ = 0;
    ++produced_;
    if (short_block) short_until_ = produced_;
    return worth_waking(writing_) || worth_waking(hashing_);
  }

  // Takes the published blocks in order, as runs of those that are there, until the pipeline is
  // closed and drained; it sleeps only when it has caught up.
  template <class Fn>
  void consume(Consumer& c, Fn fn) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (c.done == produced_) {
        if (closing_) return;
        c.idle = true;
        while (!closing_ && produced_ - c.done < kWakeBatch && short_until_ <= c.done) {
          if (data_cv_.wait_for(lock, kHandOnAfter) != std::cv_status::timeout) continue;
          if (produced_ > c.done) break;
          // Nothing came for a while: the server may have stalled with a block half filled,
          // whose bytes must not wait in memory for the next piece.
          if (fill_ > 0 && Clock::now() - started_ >= kHandOnAfter) {
            publish();
            data_cv_.notify_all();
          }
        }
        c.idle = false;
        continue;
      }
      // A run ends at the ring's end, so its slots lie side by side in slots_.
      const std::uint64_t first = c.done % kBlocks;
      const std::uint64_t count = std::min({produced_ - c.done, kBlocks - first, kWakeBatch});
      lock.unlock();
      fn(std::span<const Slot>(slots_ + first, count));
      lock.lock();
      c.done += count;
      if (producer_waiting_ && free_slots() >= kBlocks / 2) space_cv_.notify_one();
    }
  }

  void write(std::span<const Slot> run) {
    if (failed_.load()) return;
    for (const Slot& slot : run) {
      if (auto written = fs::write_all(fd_, std::string_view(slot.data, slot.size)); !written) {
        error_ = written.error();  // read by finish after the join
        failed_ = true;
        std::lock_guard lock(mu_);
        space_cv_.notify_one();
        return;
      }
    }
  }

  const int fd_;
  Sha256& hash_;
  std::unique_ptr<char[]> ring_ = std::make_unique_for_overwrite<char[]>(kBlocks * kBlockSize);
  Slot slots_[kBlocks];
  std::size_t fill_ = 0;       // bytes in the block being filled (under the lock)
  Clock::time_point started_;  // when it began to fill
  std::mutex mu_;
  std::condition_variable data_cv_;   // there is work for an idle consumer, or the pipeline closes
  std::condition_variable space_cv_;  // the waiting receive thread may go on
  bool producer_waiting_ = false;
  std::uint64_t produced_ = 0;
  std::uint64_t short_until_ = 0;  // one past the last block handed on before it was full
  Consumer writing_;
  Consumer hashing_;
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  std::optional<std::string> error_;
  std::thread writer_;
  std::thread hasher_;
};

// Where the archive's bytes go while they arrive: the partial file (appended to when the server
// resumes the asked range, replaced otherwise), the running hash and the progress reports.
class ArchiveSink {
 public:
  ArchiveSink(const std::filesystem::path& partial, const Manifest& manifest, const ProgressFn& progress)
      : partial_(partial), manifest_(manifest), progress_(progress) {}

  // The server sent more than the manifest's size: the transfer was stopped at that size.
  bool overlong() const { return overlong_; }

  Sha256& hash() { return hash_; }
  std::uint64_t downloaded() const { return downloaded_; }
  std::uint64_t total() const { return total_; }
  Outcome outcome() const { return outcome_; }
  bool head_seen() const { return head_seen_; }
  // A failure of ours (writing the file) that ended the transfer.
  const std::optional<UpdateError>& error() const { return error_; }

  // Before each request; offset is the byte the request asks to start at.
  void start_request(std::uint64_t offset) {
    offset_ = offset;
    outcome_ = Outcome::Body;
    head_seen_ = false;
    overlong_ = false;
  }

  // The answer's head: false ends the transfer, with outcome() or error() saying why.
  bool on_head(const net::Response& head) {
    head_seen_ = true;
    if (offset_ > 0 && head.status == 416) {
      outcome_ = Outcome::RangeComplete;
      return false;
    }
    if (!head.success()) {
      outcome_ = Outcome::Refused;
      return false;
    }
    const bool resumed = head.status == 206;
    if (resumed) {
      auto first = content_range_start(head);
      if (first && *first != offset_) {
        outcome_ = Outcome::RangeMisplaced;
        logger()->warn("download_once: server sent bytes from {} when {} were asked for", *first, offset_);
        return false;
      }
    }
    const bool append = resumed && offset_ > 0;
    total_ = parse_content_range(head, manifest_.size_bytes, resumed, offset_);
    if (append) {
      const std::uint64_t pct = offset_ * 100 / (total_ == 0 ? 1 : total_);
      logger()->info("download_once: resuming from byte {} of {} ({}%)", offset_, total_, pct);
    } else {
      logger()->info("download_once: starting fresh, {} bytes expected", total_);
      hash_.reset();
    }
    out_.reset();
    auto opened = open_partial_for_writing(partial_, append, offset_);
    if (!opened) {
      error_ = UpdateError::io(std::move(opened.error()));
      return false;
    }
    out_ = std::move(*opened);
    downloaded_ = append ? offset_ : 0;
    // Called from libcurl's header callback: nothing may be thrown through it.
    try {
      pipe_ = std::make_unique<BlockPipeline>(out_.fd, hash_);
    } catch (const std::exception& e) {
      error_ = UpdateError::io(fmt::format("could not start writing the download: {}", e.what()));
      return false;
    }
    report(UpdatePhase::Download);
    last_report_ = Clock::now();
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (chunk.empty()) return true;
    // The archive is as long as the manifest says: an endless or padded body is cut there,
    // and the hash decides whether what came is the archive.
    const std::uint64_t limit = manifest_.size_bytes;
    const std::uint64_t room = downloaded_ >= limit ? 0 : limit - downloaded_;
    if (limit > 0 && chunk.size() > room) {
      overlong_ = true;
      if (room > 0) (void)write_chunk(chunk.substr(0, static_cast<std::size_t>(room)));  // a failure sets error()
      return false;
    }
    return write_chunk(chunk);
  }

  bool write_chunk(std::string_view chunk) {
    if (!pipe_->push(chunk)) return false;  // end_request says why
    downloaded_ += chunk.size();
    const auto now = Clock::now();
    if (now - last_report_ >= kReportEvery) {
      report(UpdatePhase::Download);
      last_report_ = now;
    }
    return true;
  }

  // After each request: every byte received is in the partial file and the hash (or the write
  // that failed is in error()), so a body that broke off leaves exactly what arrived.
  void end_request() {
    if (!pipe_) return;
    if (auto failed = pipe_->finish(); failed && !error_) error_ = UpdateError::io(*failed);
    pipe_.reset();
  }

  // The server holds nothing past offset: the partial file is taken as the whole download.
  void take_partial_as_complete(const net::Response& answer, std::uint64_t offset) {
    total_ = parse_content_range(answer, manifest_.size_bytes, true, offset);
    downloaded_ = offset;
    report(UpdatePhase::Download);
  }

  // A misplaced range: the next request starts again from byte 0.
  void restart() { hash_.reset(); }

  Status close() {
    end_request();
    return out_.close();
  }

  void report(UpdatePhase phase) {
    if (progress_) progress_(downloaded_, total_, phase);
  }

 private:
  const std::filesystem::path& partial_;
  const Manifest& manifest_;
  const ProgressFn& progress_;
  Sha256 hash_;
  Fd out_;
  std::uint64_t offset_ = 0;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  Outcome outcome_ = Outcome::Body;
  bool head_seen_ = false;
  bool overlong_ = false;
  std::optional<UpdateError> error_;
  Clock::time_point last_report_;
  // Declared after the file and the hash, so it is stopped before they go.
  std::unique_ptr<BlockPipeline> pipe_;
};

// The transfer is complete: the file is closed, its hash checked against the manifest, and
// only then renamed over the archive.
UpdateResult<void> verify_and_promote(ArchiveSink& sink, const std::filesystem::path& partial,
                                      const std::filesystem::path& archive, const Manifest& manifest, bool overlong) {
  auto log = logger();
  if (auto closed = sink.close(); !closed) return fail(UpdateError::io(closed.error()));
  sink.report(UpdatePhase::Download);
  log->info("download_once: download complete ({} bytes), verifying SHA-256", sink.downloaded());
  sink.report(UpdatePhase::Verify);

  const auto hash_start = Clock::now();
  const std::string got = sink.hash().hex();
  if (!ascii_iequals(got, manifest.sha256)) {
    // A body that ran past the manifest's size and whose first size_bytes are not the archive
    // is another file: its size is what went wrong, not a hash of a cut-off copy of it.
    if (overlong) return fail(UpdateError::size_mismatch(manifest.size_bytes));
    return fail(UpdateError::hash_mismatch(manifest.sha256, got));
  }
  log->info("download_once: SHA-256 verified ({}ms), promoting to final path", ms_since(hash_start));

  // The rename replaces an archive of an earlier run in one step, so there is never a moment
  // without one (a folder in its place makes it fail).
  if (::rename(partial.c_str(), archive.c_str()) != 0) return fail(UpdateError::io(fs::os_error_text(errno)));
  return {};
}

// A verified archive that an earlier run kept (its extraction failed, for instance on a full
// disk) is the release itself when its size and SHA-256 are the manifest's.
bool kept_archive_matches(const std::filesystem::path& archive, const Manifest& manifest, const ProgressFn& progress) {
  // Only the launcher's own plain file counts: a link under the archive's name is not followed
  // (the download then replaces the link itself).
  struct stat st {};
  if (::lstat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat opened {};
  if (!in.valid() || ::fstat(in.fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    return false;
  }
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size != manifest.size_bytes) return false;
  if (progress) progress(size, size, UpdatePhase::Verify);
  Sha256 hash;
  auto read = hash_fd(in.fd, hash, std::nullopt);
  return read && ascii_iequals(hash.hex(), manifest.sha256);
}

}  // namespace

UpdateResult<void> download_once(const std::filesystem::path& archive, const Manifest& manifest,
                                 const ProgressFn& progress, const DownloadOptions& options) {
  auto log = logger();
  if (!net::is_http_url(manifest.url)) {
    return fail(UpdateError::url_build(
        fmt::format("archive address must be http:// or https://: {}", net::url_without_query(manifest.url))));
  }
  if (auto made = fs::create_dirs(archive.parent_path()); !made) return fail(UpdateError::io(made.error()));

  const auto partial = partial_path(archive);
  ArchiveSink sink(partial, manifest, progress);
  auto resumed = resume_partial(partial, sink.hash());
  if (!resumed) return fail(std::move(resumed.error()));
  std::uint64_t offset = *resumed;

  for (;;) {
    net::Request req;
    req.url = manifest.url;
    req.total_timeout = options.total_timeout;
    req.receive_buffer_bytes = kReceiveBuffer;
    if (offset > 0) req.headers.emplace_back("Range", fmt::format("bytes={}-", offset));

    sink.start_request(offset);
    auto fetched = net::fetch_to(
        req, [&](std::string_view chunk) { return sink.on_chunk(chunk); },
        [&](const net::Response& head) { return sink.on_head(head); });
    sink.end_request();
    if (sink.error()) return fail(*sink.error());
    if (sink.overlong()) {
      log->warn("download_once: the server sent more than the manifest's {} bytes; stopped there", manifest.size_bytes);
      break;
    }
    if (!fetched) return fail(UpdateError::http(fetched.error()));
    if (!sink.head_seen()) {
      return fail(
          UpdateError::http_text(fmt::format("no answer head for url ({})", net::url_without_query(manifest.url))));
    }

    if (sink.outcome() == Outcome::RangeMisplaced) {
      if (offset == 0) {
        return fail(
            UpdateError::http_text(fmt::format("the server answered a byte range that does not start at 0 for url ({})",
                                               net::url_without_query(manifest.url))));
      }
      // Appending bytes from elsewhere in the archive would corrupt it: start over without a
      // range, replacing the partial file.
      log->warn("download_once: byte range refused as misplaced, starting again from byte 0");
      offset = 0;
      sink.restart();
      continue;
    }
    if (sink.outcome() == Outcome::Refused)
      return fail(UpdateError::unexpected_status(static_cast<std::uint16_t>(fetched->status)));
    if (sink.outcome() == Outcome::RangeComplete) {
      // Nothing lies beyond the partial file: it holds the whole archive (or more). Verify it as
      // it is rather than asking for the same range on every run.
      log->info("download_once: server has no bytes past {}, verifying the partial file as it is", offset);
      sink.take_partial_as_complete(*fetched, offset);
    }
    break;
  }
  return verify_and_promote(sink, partial, archive, manifest, sink.overlong());
}

UpdateResult<void> download_and_verify(const std::filesystem::path& archive, const Manifest& manifest,
                                       const ProgressFn& progress, const DownloadOptions& options) {
  auto log = logger();
  log->info("download_and_verify: version={} url={} target={}", log_cut(manifest.version),
            net::url_without_query(manifest.url), archive.string());
  if (kept_archive_matches(archive, manifest, progress)) {
    log->info(
        "download_and_verify: the archive kept from an earlier run matches the manifest; not downloading it again");
    // A partial file beside the whole release is of no use to it or to a later one.
    std::error_code ignored;
    std::filesystem::remove(partial_path(archive), ignored);
    return {};
  }
  auto first = download_once(archive, manifest, progress, options);
  if (first) {
    log->info("download_and_verify: succeeded");
    return first;
  }
  const auto partial = partial_path(archive);
  // A wrong archive (its hash, or a body longer than the manifest says) is fetched once more
  // from the start: the partial file it was built on may have been the wrong part.
  const auto kind = first.error().kind;
  if (kind != UpdateError::Kind::HashMismatch && kind != UpdateError::Kind::SizeMismatch) {
    log->warn("download_and_verify: failed with non-retryable error: {}", first.error().text());
    return first;
  }
  if (kind == UpdateError::Kind::HashMismatch) {
    log->warn("download_and_verify: hash mismatch (expected {}, got {}); dropping partial + retrying",
              first.error().first, first.error().second);
  } else {
    log->warn("download_and_verify: {}; dropping partial + retrying", first.error().text());
  }
  std::error_code ignored;
  std::filesystem::remove(partial, ignored);

  auto second = download_once(archive, manifest, progress, options);
  if (!second) {
    log->warn("download_and_verify: retry also failed, cleaning up partial");
    std::filesystem::remove(partial, ignored);
  }
  return second;
}

std::string DownloadFailure::text() const { return error.text(); }

Result<std::filesystem::path, DownloadFailure> download_archive(desktop::App& app, Branch branch,
                                                                const Manifest& manifest,
                                                                const DownloadOptions& options) {
  // The name is judged before anything is created, so a refused one leaves no trace.
  auto name = download_file_name(manifest);
  if (!name) return fail(DownloadFailure{DownloadFailure::Step::FileName, name.error()});
  // A digest that no SHA-256 can equal would be found only after the archive came twice.
  if (!is_sha256_text(manifest.sha256)) {
    return fail(DownloadFailure{DownloadFailure::Step::Digest, UpdateError::bad_digest(manifest.sha256)});
  }
  const auto folder = install::download_dir(branch);
  if (auto made = fs::create_dirs(folder); !made) {
    return fail(DownloadFailure{DownloadFailure::Step::Folder, UpdateError::io(made.error())});
  }
  const auto archive = folder / *name;
  ProgressFn progress = options.progress;
  if (!progress) {
    progress = [&app](std::uint64_t done, std::uint64_t total, UpdatePhase phase) {
      emit_update_progress(app, done, total, phase);
    };
  }
  auto got = download_and_verify(archive, manifest, progress, options);
  if (!got) return fail(DownloadFailure{DownloadFailure::Step::Transfer, got.error()});
  return archive;
}

}  // namespace vl::update
