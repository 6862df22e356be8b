// Reading the central directory: the end record (found behind an archive comment too), the
// Zip64 end record and locator, and one header per entry with its Zip64 and Unicode-path extra
// fields.
#include "archive/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "archive/zip_io.h"
#include "archive/zip_names.h"
#include "util/json_record.h"

namespace vl::archive {
namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kMaxComment = 0xffff;

constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraUnicodePath = 0x7075;
constexpr std::uint16_t kExtraAes = 0x9901;

constexpr std::uint16_t kFlagUtf8 = 1u << 11;

ZipError invalid(std::string what) {
  return ZipError{ZipError::Kind::Archive, 0, "invalid Zip archive: " + std::move(what)};
}
ZipError unsupported(std::string what) {
  return ZipError{ZipError::Kind::Archive, 0, "unsupported Zip archive: " + std::move(what)};
}

// Where the central directory is and how many entries it has.
struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t end_pos = 0;  // where the record that described it starts
  bool zip64 = false;         // count, size and offset came from a Zip64 end record
};

// Finds the end-of-central-directory record. Searching from the back, a record whose comment
// reaches exactly to the end of the file is preferred, so a signature inside the comment is
// not mistaken for the record; then one followed by trailing bytes is accepted.
ZipResult<std::uint64_t> find_end_record(int fd, std::uint64_t file_size, std::string& tail) {
  const std::uint64_t span = std::min<std::uint64_t>(file_size, kEndSize + kMaxComment);
  tail.resize(static_cast<std::size_t>(span));
  const std::uint64_t base = file_size - span;
  if (auto st = zipio::pread_exact(fd, tail.data(), tail.size(), base); !st) {
    return fail(ZipError{ZipError::Kind::Archive, 0, "I/O error reading the archive: " + st.error()});
  }
  if (span < kEndSize) return fail(invalid("Could not find central directory end"));
  const auto* p = reinterpret_cast<const std::uint8_t*>(tail.data());
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = span - kEndSize + 1; i-- > 0;) {
      if (zipio::le32(p + i) != kEndSig) continue;
      const std::size_t comment = zipio::le16(p + i + 20);
      const std::size_t end = i + kEndSize + comment;
      if (pass == 0 ? end == span : end <= span) return base + i;
    }
  }
  return fail(invalid("Could not find central directory end"));
}

ZipResult<Directory> read_directory_location(int fd, std::uint64_t file_size) {
  std::string tail;
  auto found = find_end_record(fd, file_size, tail);
  if (!found) return fail(found.error());
  const std::uint64_t end_pos = *found;
  const auto* e = reinterpret_cast<const std::uint8_t*>(tail.data()) + (end_pos - (file_size - tail.size()));

  const std::uint16_t disk = zipio::le16(e + 4);
  const std::uint16_t cd_disk = zipio::le16(e + 6);
  Directory dir;
  dir.count = zipio::le16(e + 10);
  dir.size = zipio::le32(e + 12);
  dir.offset = zipio::le32(e + 16);
  dir.end_pos = end_pos;

  // A Zip64 locator sits right before the end record.
  bool zip64 = false;
  if (end_pos >= kZip64LocatorSize) {
    std::uint8_t loc[kZip64LocatorSize];
    if (auto st = zipio::pread_exact(fd, loc, sizeof loc, end_pos - kZip64LocatorSize); !st) {
      return fail(ZipError{ZipError::Kind::Archive, 0, "I/O error reading the archive: " + st.error()});
    }
    if (zipio::le32(loc) == kZip64LocatorSig) {
      zip64 = true;
      if (zipio::le32(loc + 4) != 0 || zipio::le32(loc + 16) > 1) {
        return fail(unsupported("Multi-disk archives are not supported"));
      }
      std::uint64_t rec_pos = zipio::le64(loc + 8);
      std::uint8_t rec[kZip64EndSize];
      bool ok = rec_pos + kZip64EndSize <= end_pos && zipio::pread_exact(fd, rec, sizeof rec, rec_pos).ok() &&
                zipio::le32(rec) == kZip64EndSig;
      if (!ok) {
        // Data put in front of the archive shifts every offset; the record without an
        // extensible data field then ends right at the locator.
        rec_pos = end_pos - kZip64LocatorSize - kZip64EndSize;
        ok = end_pos >= kZip64LocatorSize + kZip64EndSize && zipio::pread_exact(fd, rec, sizeof rec, rec_pos).ok() &&
             zipio::le32(rec) == kZip64EndSig;
      }
      if (!ok) return fail(invalid("Invalid Zip64 end of central directory"));
      if (zipio::le32(rec + 16) != 0 || zipio::le32(rec + 20) != 0) {
        return fail(unsupported("Multi-disk archives are not supported"));
      }
      dir.count = zipio::le64(rec + 32);
      dir.size = zipio::le64(rec + 40);
      dir.offset = zipio::le64(rec + 48);
      dir.end_pos = rec_pos;
      dir.zip64 = true;
    }
  }
  if (!zip64 && (disk != 0 || cd_disk != 0)) return fail(unsupported("Multi-disk archives are not supported"));
  if (!zip64 && (dir.size == 0xffffffff || dir.offset == 0xffffffff)) {
    return fail(invalid("Missing Zip64 end of central directory"));
  }
  if (dir.size > dir.end_pos) return fail(invalid("Central directory size out of range"));
  if (dir.count > dir.size / kCentralSize) return fail(invalid("Central directory entry count out of range"));
  return dir;
}

// Applies the extra fields of one central header to its entry.
ZipResult<void> apply_extras(ZipEntry& entry, const std::uint8_t* p, std::size_t len, std::string_view raw_name,
                             bool sizes32_full[3], bool disk_full) {
  while (len >= 4) {
    const std::uint16_t id = zipio::le16(p);
    const std::size_t size = zipio::le16(p + 2);
    if (size > len - 4) break;  // a damaged trailing field: ignore like other readers do
    const std::uint8_t* d = p + 4;
    if (id == kExtraZip64) {
      std::size_t at = 0;
      std::uint64_t* targets[3] = {&entry.size, &entry.compressed_size, &entry.local_header_offset};
      for (int i = 0; i < 3; ++i) {
        if (!sizes32_full[i]) continue;
        if (at + 8 > size) return fail(invalid("Truncated Zip64 extra field"));
        *targets[i] = zipio::le64(d + at);
        at += 8;
        sizes32_full[i] = false;
      }
      if (disk_full && at + 4 <= size && zipio::le32(d + at) != 0) {
        return fail(unsupported("Multi-disk archives are not supported"));
      }
    } else if (id == kExtraUnicodePath && size >= 5 && d[0] == 1) {
      // Only when it still describes the stored name (its CRC-32 matches).
      const auto crc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(raw_name.data()), static_cast<uInt>(raw_name.size())));
      std::string_view utf8(reinterpret_cast<const char*>(d + 5), size - 5);
      if (zipio::le32(d + 1) == crc && json::utf8_valid(utf8)) entry.name = std::string(utf8);
    } else if (id == kExtraAes) {
      entry.aes_extra = true;
    }
    p += 4 + size;
    len -= 4 + size;
  }
  return {};
}

// The sizes a file entry declares, against the archive itself: no file is larger than the
// largest file offset, an entry's data lies inside the archive, and a stored entry's data is its
// content. A damaged size is refused here, before anyone plans room for it.
ZipResult<void> check_entry_ranges(const ZipEntry& e, std::uint64_t file_size) {
  if (e.is_directory()) return {};
  constexpr auto kMaxFileSize = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (e.size > kMaxFileSize) return fail(invalid("Entry size out of range in entry " + zipname::quoted(e.name)));
  if (e.compressed_size > file_size - e.local_header_offset) {
    return fail(invalid("Entry data out of range in entry " + zipname::quoted(e.name)));
  }
  if (e.method == 0 && !e.is_encrypted() && e.size != e.compressed_size) {
    return fail(invalid("Stored entry sizes differ in entry " + zipname::quoted(e.name)));
  }
  return {};
}

bool starts_with_central_header(int fd, std::uint64_t offset, std::uint64_t file_size) {
  std::uint8_t sig[4];
  return offset + 4 <= file_size && zipio::pread_exact(fd, sig, 4, offset).ok() && zipio::le32(sig) == kCentralSig;
}

ZipResult<std::vector<ZipEntry>> read_entries(int fd, const Directory& dir, std::uint64_t file_size) {
  std::uint64_t offset = dir.offset;
  std::int64_t shift = 0;
  if (dir.size > 0 && !starts_with_central_header(fd, offset, file_size) && dir.end_pos >= dir.size) {
    // Data put in front of the archive (a self-extractor stub) shifts every stored offset by
    // the same amount; the directory then ends where its end record starts.
    const std::uint64_t moved = dir.end_pos - dir.size;
    // A stored offset past the end of the file is no shifted directory (and the difference
    // could not be represented).
    if (offset <= file_size && starts_with_central_header(fd, moved, file_size)) {
      shift = static_cast<std::int64_t>(moved) - static_cast<std::int64_t>(offset);
      offset = moved;
    }
  }
  if (offset > file_size || dir.size > file_size - offset) return fail(invalid("Central directory out of range"));
  std::string cd(static_cast<std::size_t>(dir.size), '\0');
  if (auto st = zipio::pread_exact(fd, cd.data(), cd.size(), offset); !st) {
    return fail(ZipError{ZipError::Kind::Archive, 0, "I/O error reading the archive: " + st.error()});
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(cd.data());
  const std::size_t n = cd.size();
  std::size_t at = 0;
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(dir.count));
  // The directory is read by its size, not by the end record's count: a writer without Zip64
  // support wraps the 16-bit count past 65,535 entries, and reading only that many would
  // install part of the game and call it a success.
  while (at + 4 <= n && zipio::le32(p + at) == kCentralSig) {
    if (at + kCentralSize > n) return fail(invalid("Truncated central directory"));
    const std::uint8_t* h = p + at;
    ZipEntry e;
    e.made_by = zipio::le16(h + 4);
    e.flags = zipio::le16(h + 8);
    e.method = zipio::le16(h + 10);
    e.crc32 = zipio::le32(h + 16);
    e.compressed_size = zipio::le32(h + 20);
    e.size = zipio::le32(h + 24);
    const std::size_t name_len = zipio::le16(h + 28);
    const std::size_t extra_len = zipio::le16(h + 30);
    const std::size_t comment_len = zipio::le16(h + 32);
    const std::uint16_t disk = zipio::le16(h + 34);
    e.external_attributes = zipio::le32(h + 38);
    e.local_header_offset = zipio::le32(h + 42);
    if (at + kCentralSize + name_len + extra_len + comment_len > n) {
      return fail(invalid("Truncated central directory"));
    }
    const std::string_view raw_name(reinterpret_cast<const char*>(h + kCentralSize), name_len);
    if (e.flags & kFlagUtf8) {
      if (!json::utf8_valid(raw_name)) {
        return fail(invalid("Entry name is not valid UTF-8: " + zipname::quoted(raw_name)));
      }
      e.name = std::string(raw_name);
    } else {
      e.name = zipname::cp437_to_utf8(raw_name);
    }
    bool full[3] = {e.size == 0xffffffff, e.compressed_size == 0xffffffff, e.local_header_offset == 0xffffffff};
    if (auto st = apply_extras(e, h + kCentralSize + name_len, extra_len, raw_name, full, disk == 0xffff); !st) {
      return fail(st.error());
    }
    if (disk != 0 && disk != 0xffff) return fail(unsupported("Multi-disk archives are not supported"));
    // The stored offset can be any 64-bit value (a Zip64 extra gives one): it is checked against
    // the file before the shift is added, so the sum cannot overflow.
    const bool stored_in_range = e.local_header_offset < file_size + static_cast<std::uint64_t>(shift < 0 ? -shift : 0);
    const auto local = stored_in_range ? static_cast<std::int64_t>(e.local_header_offset) + shift : -1;
    if (local < 0 || static_cast<std::uint64_t>(local) >= file_size) {
      return fail(invalid("Local header offset out of range in entry " + zipname::quoted(e.name)));
    }
    e.local_header_offset = static_cast<std::uint64_t>(local);
    if (auto st = check_entry_ranges(e, file_size); !st) return fail(st.error());
    entries.push_back(std::move(e));
    at += kCentralSize + name_len + extra_len + comment_len;
  }
  const std::uint64_t found = entries.size();
  const bool wrapped = !dir.zip64 && (found & 0xffff) == dir.count;
  if (found != dir.count && !wrapped) {
    return fail(invalid("Central directory holds " + std::to_string(found) + " entries but its end record counts " +
                        std::to_string(dir.count)));
  }
  return entries;
}

}  // namespace

// ---- ZipEntry ------------------------------------------------------------------------------

std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  const unsigned host = made_by >> 8;
  if (host == 3) return external_attributes >> 16;  // Unix
  return std::nullopt;
}

bool ZipEntry::is_directory() const {
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  if (auto mode = unix_mode(); mode && (*mode & S_IFMT) == S_IFDIR) return true;
  // The MS-DOS directory attribute, which Windows tools set (and Info-ZIP too).
  return (external_attributes & 0x10) != 0 && size == 0;
}

bool ZipEntry::is_symlink() const {
  auto mode = unix_mode();
  return mode && (*mode & S_IFMT) == S_IFLNK;
}

bool ZipEntry::is_encrypted() const {
  // Bit 0: traditional or AES encryption; bit 6: strong encryption; method 99: AES.
  return (flags & 0x0001) != 0 || (flags & 0x0040) != 0 || method == 99 || aes_extra;
}

// ---- ZipArchive ----------------------------------------------------------------------------

std::uint64_t extracted_size(const ZipArchive& archive, std::uint64_t block_size) {
  const std::uint64_t block = block_size == 0 ? 1 : block_size;
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  std::uint64_t total = 0;
  for (const auto& e : archive.entries()) {
    if (e.is_directory()) continue;
    const std::uint64_t blocks = e.size / block + (e.size % block != 0 ? 1 : 0);
    const std::uint64_t bytes = blocks > kMax / block ? kMax : blocks * block;
    total = bytes > kMax - total ? kMax : total + bytes;
  }
  return total;
}

ZipResult<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  // The archive is the launcher's own file: a symbolic link in its place is not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    return fail(ZipError{ZipError::Kind::Open, err, "cannot open the archive: " + zipio::os_text(err)});
  }
  ZipArchive archive;
  archive.fd_ = fd;
  archive.path_ = path;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    return fail(ZipError{ZipError::Kind::Archive, err, "I/O error reading the archive: " + zipio::os_text(err)});
  }
  if (!S_ISREG(st.st_mode)) return fail(invalid("Not a regular file"));
  archive.file_size_ = static_cast<std::uint64_t>(st.st_size);
  auto dir = read_directory_location(fd, archive.file_size_);
  if (!dir) return fail(dir.error());
  auto entries = read_entries(fd, *dir, archive.file_size_);
  if (!entries) return fail(entries.error());
  archive.entries_ = std::move(*entries);
  return archive;
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      file_size_(other.file_size_),
      entries_(std::move(other.entries_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    file_size_ = other.file_size_;
    entries_ = std::move(other.entries_);
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vl::archive
