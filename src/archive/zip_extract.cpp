// Extracting a whole archive into the staging folder: every name is checked and turned into a
// path first, then the folders are made, then the files are decoded in parallel, largest
// first. Every path is walked from an open descriptor of the staging folder one component at
// a time with O_NOFOLLOW, so no link, whether in the archive or put there by anyone else,
// can lead a write outside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "archive/zip.h"
#include "archive/zip_decode.h"
#include "archive/zip_io.h"
#include "archive/zip_names.h"
#include "util/posix.h"
#include "util/size_text.h"

namespace vl::archive {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::uint64_t kProgressStep = 1 << 20;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::size_t kLocalSize = 30;

using Parts = std::vector<std::string>;

ZipError archive_error(std::string detail) { return ZipError{ZipError::Kind::Archive, 0, std::move(detail)}; }
ZipError invalid(std::string what) { return archive_error("invalid Zip archive: " + std::move(what)); }
ZipError unsupported(std::string what) { return archive_error("unsupported Zip archive: " + std::move(what)); }

std::string join(const Parts& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

using fs::Fd;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct FileJob {
  std::size_t entry = 0;
  Parts parts;
  std::string path;    // parts joined with "/", for messages
  mode_t mode = 0666;  // before the umask and the rule against group or others writing
  std::uint64_t data_offset = 0;
  zipdecode::DecoderNeed need;
  std::uint64_t reserve = 0;  // what the entry holds of the memory budget while it is decoded
};

// The folders to make, as a tree in which each folder holds only its own name: the plan grows
// with the total length of the names, not with the square of their depth.
struct DirNode {
  std::map<std::string, std::unique_ptr<DirNode>, std::less<>> children;

  // Adds the folder of the first n components of parts, and its parents.
  void add(const Parts& parts, std::size_t n) {
    DirNode* node = this;
    for (std::size_t k = 0; k < n; ++k) {
      auto& child = node->children[parts[k]];
      if (!child) child = std::make_unique<DirNode>();
      node = child.get();
    }
  }
  bool contains(const Parts& parts) const {
    const DirNode* node = this;
    for (const auto& part : parts) {
      auto it = node->children.find(part);
      if (it == node->children.end()) return false;
      node = it->second.get();
    }
    return true;
  }
};

struct Plan {
  DirNode dirs;
  std::vector<FileJob> files;
};

// A name for a message: a name may be 64 KiB long, so a long one is cut (at a character
// boundary) and marked.
std::string short_quoted(std::string_view name) {
  constexpr std::size_t kShown = 120;
  if (name.size() <= kShown) return zipname::quoted(name);
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string q = zipname::quoted(name.substr(0, cut));
  q.insert(q.size() - 1, "...");
  return q;
}

// Where an entry's data starts: past its local header, whose name and extra field lengths may
// differ from the central directory's.
ZipResult<std::uint64_t> data_offset(const ZipArchive& archive, const ZipEntry& e) {
  std::uint8_t h[kLocalSize];
  const std::string q = zipname::quoted(e.name);
  if (e.local_header_offset + kLocalSize > archive.file_size() ||
      !zipio::pread_exact(archive.fd(), h, sizeof h, e.local_header_offset).ok() || zipio::le32(h) != kLocalSig) {
    return fail(invalid("Invalid local file header in entry " + q));
  }
  if (zipio::le16(h + 6) & 0x0001) return fail(unsupported("Encrypted entries are not supported (entry " + q + ")"));
  const std::uint64_t start = e.local_header_offset + kLocalSize + zipio::le16(h + 26) + zipio::le16(h + 28);
  if (start > archive.file_size() || e.compressed_size > archive.file_size() - start) {
    return fail(invalid("Entry data out of range in entry " + q));
  }
  return start;
}

// Checks every entry and makes the plan; nothing is written before all of it has passed.
ZipResult<Plan> make_plan(const ZipArchive& archive, const ExtractOptions& options) {
  Plan plan;
  std::map<std::string, std::size_t> file_index;  // path -> index in plan.files
  Parts exe;
  if (!options.executable_name.empty()) {
    if (auto r = zipname::resolve(options.executable_name); r) exe = std::move(*r);
  }
  const auto& entries = archive.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    auto parts = zipname::resolve(e.name);
    if (!parts) return fail(archive_error("entry " + short_quoted(e.name) + ": " + parts.error()));
    const std::string q = zipname::quoted(e.name);
    if (e.is_encrypted()) return fail(unsupported("Encrypted entries are not supported (entry " + q + ")"));
    if (e.is_symlink()) return fail(unsupported("Symbolic links are not supported (entry " + q + ")"));
    Parts p = std::move(*parts);
    const bool dir = e.is_directory();
    if (p.size() > kMaxFolderDepth + (dir ? 0 : 1)) {
      return fail(unsupported("Folders nested deeper than " + std::to_string(kMaxFolderDepth) + " levels (entry " +
                              short_quoted(e.name) + ")"));
    }
    if (dir) {
      plan.dirs.add(p, p.size());
      continue;
    }
    if (!zipdecode::supported(e.method)) {
      return fail(
          unsupported("Compression method not supported (method " + std::to_string(e.method) + " in entry " + q + ")"));
    }
    if (p.empty()) return fail(archive_error("entry " + q + ": not a file name"));
    plan.dirs.add(p, p.size() - 1);
    FileJob job;
    job.entry = i;
    job.path = join(p);
    if (p == exe) {
      job.mode = 0755;
    } else if (auto mode = e.unix_mode(); mode && (*mode & 0777) != 0) {
      job.mode = static_cast<mode_t>((*mode & 0777) | 0600);  // never setuid, setgid or sticky
    }
    auto start = data_offset(archive, e);
    if (!start) return fail(start.error());
    job.data_offset = *start;
    job.need = zipdecode::decoder_need(e, archive.fd(), *start);
    job.reserve = job.need.memory + 2 * kBufferSize;
    if (job.reserve > options.memory_budget) {
      return fail(unsupported("Entry " + q + " needs " + human_size(job.reserve) + " of memory to decode (" +
                              job.need.what + "), more than the " + human_size(options.memory_budget) +
                              " an extraction may use"));
    }
    job.parts = std::move(p);
    // The same name again: the later entry wins, as it would when written one after another.
    if (auto it = file_index.find(job.path); it != file_index.end()) {
      plan.files[it->second] = std::move(job);
    } else {
      file_index.emplace(job.path, plan.files.size());
      plan.files.push_back(std::move(job));
    }
  }
  for (const auto& f : plan.files) {
    if (plan.dirs.contains(f.parts)) {
      return fail(invalid("Entry " + zipname::quoted(f.path) + " is both a file and a folder"));
    }
  }
  std::stable_sort(plan.files.begin(), plan.files.end(),
                   [&](const FileJob& a, const FileJob& b) { return entries[a.entry].size > entries[b.entry].size; });
  return plan;
}

ZipError io_error(const std::string& what, const std::string& path, int err) {
  return archive_error("I/O error: cannot " + what + " " + zipname::quoted(path) + ": " + zipio::os_text(err));
}

// Makes the folders below node inside the open folder parent, depth first, one open
// descriptor per level; path is the folder's path for messages.
ZipResult<void> make_dirs(int parent, const DirNode& node, std::string& path) {
  for (const auto& [name, child] : node.children) {
    const std::size_t len = path.size();
    if (!path.empty()) path += '/';
    path += name;
    // The umask still applies; group and others never get write access.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
      return fail(io_error("create folder", path, errno));
    }
    Fd fd(::openat(parent, name.c_str(), kDirFlags));
    if (!fd.valid()) return fail(io_error("open folder", path, errno));
    if (auto st = make_dirs(fd.fd, *child, path); !st) return st;
    path.resize(len);
  }
  return {};
}

// The process's umask, read without changing it (umask() itself would change it for every
// thread for a moment).
mode_t current_umask() {
  if (const auto mask = posix::self_umask()) return static_cast<mode_t>(*mask);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Opens (creating or truncating) a file of the plan below root, no link followed on the way.
ZipResult<Fd> open_output(int root, const FileJob& job) {
  Fd dir;
  int parent = root;
  for (std::size_t k = 0; k + 1 < job.parts.size(); ++k) {
    Fd next(::openat(parent, job.parts[k].c_str(), kDirFlags));
    if (!next.valid()) return fail(io_error("open folder of", job.path, errno));
    dir = std::move(next);
    parent = dir.fd;
  }
  // Created private; its mode is set once it is complete.
  Fd fd(::openat(parent, job.parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(io_error("create", job.path, errno));
  return fd;
}

// What the workers share. Helpers hold it by shared pointer: one that starts after the work
// is over touches nothing else.
struct Shared {
  const ZipArchive* archive = nullptr;
  const ExtractOptions* options = nullptr;
  int root = -1;
  mode_t mode_mask = 022;  // the umask, with group and others' write bits always in it
  Plan plan;

  // Entries are started in plan order, each once its memory fits beside the running ones.
  std::mutex claim_mu;
  std::condition_variable claim_cv;
  std::size_t next = 0;
  std::uint64_t in_use = 0;

  std::atomic<bool> stop{false};
  std::mutex error_mu;
  std::optional<ZipError> error;

  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> next_report{kProgressStep};
  std::mutex progress_mu;
  std::uint64_t reported = 0;

  std::mutex helpers_mu;
  std::condition_variable helpers_cv;
  int active_helpers = 0;
  bool closed = false;

  void record(ZipError e) {
    {
      std::lock_guard lock(error_mu);
      if (!error) error = std::move(e);
      stop = true;
    }
    std::lock_guard lock(claim_mu);
    claim_cv.notify_all();
  }

  // The next entry to decode with its memory taken from the budget, or none when the work is
  // over. Waits while the running entries leave too little: they end and give it back.
  std::optional<std::size_t> claim() {
    std::unique_lock lock(claim_mu);
    for (;;) {
      if (stop.load()) return std::nullopt;
      if (options->cancel && options->cancel->load()) {
        lock.unlock();
        record(archive_error("extraction cancelled"));
        return std::nullopt;
      }
      if (next >= plan.files.size()) return std::nullopt;
      const std::uint64_t need = plan.files[next].reserve;
      // Alone, an entry always fits: make_plan refused those larger than the budget.
      if (in_use == 0 || need <= options->memory_budget - in_use) {
        in_use += need;
        return next++;
      }
      claim_cv.wait(lock);
    }
  }

  void release(std::uint64_t reserve) {
    std::lock_guard lock(claim_mu);
    in_use -= reserve;
    claim_cv.notify_all();
  }

  void report_progress(bool force) {
    if (!options->progress) return;
    const std::uint64_t now = done.load();
    if (!force) {
      std::uint64_t due = next_report.load();
      if (now < due || !next_report.compare_exchange_strong(due, now + kProgressStep)) return;
    }
    std::lock_guard lock(progress_mu);
    const std::uint64_t total = done.load();
    if (total > reported || (force && total == 0 && reported == 0)) {
      reported = total;
      options->progress(total);
    }
  }
};

// Why the sink stopped a decoding, when it did.
enum class Stop { None, Aborted, TooLong, Write };

ZipResult<void> extract_file(Shared& s, const FileJob& job, std::uint8_t* in, std::uint8_t* out) {
  const ZipArchive& archive = *s.archive;
  const ZipEntry& e = archive.entries()[job.entry];
  const std::string q = zipname::quoted(e.name);
  auto fd = open_output(s.root, job);
  if (!fd) return fail(fd.error());
  const int out_fd = fd->fd;

  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t written = 0;
  Stop stop = Stop::None;
  int write_errno = 0;
  const std::atomic<bool>* cancel = s.options->cancel;
  const zipdecode::Sink sink = [&](const std::uint8_t* data, std::size_t len) -> Status {
    if (s.stop.load(std::memory_order_relaxed) || (cancel && cancel->load(std::memory_order_relaxed))) {
      stop = Stop::Aborted;
      return fail("stopped");
    }
    if (len > e.size - written) {
      stop = Stop::TooLong;
      return fail("too long");
    }
    crc = crc32_z(crc, data, len);
    written += len;
    if (auto st = fs::write_all(out_fd, std::string_view(reinterpret_cast<const char*>(data), len)); !st) {
      stop = Stop::Write;
      write_errno = errno;
      return fail("write");
    }
    s.done.fetch_add(len, std::memory_order_relaxed);
    s.report_progress(false);
    return {};
  };
  zipdecode::EntrySource src(archive.fd(), job.data_offset, e.compressed_size, in, kBufferSize);
  // Some writers give an empty file no compressed stream at all, whatever the method.
  const bool nothing = e.size == 0 && e.compressed_size == 0;
  auto st = nothing ? Status{} : zipdecode::decode(e, job.need, src, sink, out, kBufferSize);
  if (stop == Stop::Aborted) return fail(archive_error("extraction cancelled"));
  if (stop == Stop::Write) return fail(io_error("write", job.path, write_errno));
  if (stop == Stop::TooLong) return fail(invalid("Size mismatch in entry " + q));
  if (!src.error().empty()) return fail(archive_error("I/O error reading the archive: " + src.error()));
  if (!st) return fail(invalid(st.error() + " in entry " + q));
  if (written != e.size) return fail(invalid("Size mismatch in entry " + q));
  if (static_cast<std::uint32_t>(crc) != e.crc32) return fail(invalid("Invalid checksum in entry " + q));
  if (::fchmod(out_fd, job.mode & ~s.mode_mask) != 0) return fail(io_error("set the mode of", job.path, errno));
  if (::close(fd->release()) != 0) return fail(io_error("write", job.path, errno));
  return {};
}

void work(Shared& s) {
  auto in = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  auto out = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  for (;;) {
    const auto i = s.claim();
    if (!i) return;
    auto r = extract_file(s, s.plan.files[*i], in.get(), out.get());
    s.release(s.plan.files[*i].reserve);
    if (!r) {
      // A job stopped because another failed keeps that first failure.
      if (r.error().detail != "extraction cancelled" || !s.stop.load()) s.record(std::move(r.error()));
      return;
    }
  }
}

void help(const std::shared_ptr<Shared>& s) {
  {
    std::lock_guard lock(s->helpers_mu);
    if (s->closed) return;
    ++s->active_helpers;
  }
  work(*s);
  std::lock_guard lock(s->helpers_mu);
  --s->active_helpers;
  s->helpers_cv.notify_all();
}

}  // namespace

ZipResult<void> extract_all(const ZipArchive& archive, const std::filesystem::path& target,
                            const ExtractOptions& options) {
  auto plan = make_plan(archive, options);
  if (!plan) return fail(plan.error());

  Fd root(::open(target.c_str(), kDirFlags));
  if (!root.valid()) return fail(io_error("open the target folder", target.string(), errno));
  std::string dir_path;
  if (auto st = make_dirs(root.fd, plan->dirs, dir_path); !st) return fail(st.error());

  auto shared = std::make_shared<Shared>();
  shared->archive = &archive;
  shared->options = &options;
  shared->root = root.fd;
  shared->mode_mask = current_umask() | 022;
  shared->plan = std::move(*plan);

  unsigned threads = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, shared->plan.files.size())));
  std::vector<std::thread> own;
  for (unsigned t = 1; t < threads; ++t) {
    if (options.spawn) {
      options.spawn([shared] { help(shared); });
    } else {
      own.emplace_back([shared] { help(shared); });
    }
  }
  work(*shared);
  {
    std::unique_lock lock(shared->helpers_mu);
    shared->closed = true;
    shared->helpers_cv.wait(lock, [&] { return shared->active_helpers == 0; });
  }
  for (auto& t : own) t.join();
  if (shared->error) return fail(std::move(*shared->error));
  shared->report_progress(true);
  return {};
}

}  // namespace vl::archive
