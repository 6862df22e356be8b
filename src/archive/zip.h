// The ZIP reader of the install run: reads an archive's central directory (Zip64 included) and
// extracts every entry into a staging folder, in parallel, checking each entry's CRC-32 and
// size. Entry methods: 0 stored, 8 Deflate, 9 Deflate64, 12 BZip2, 14 LZMA, 93 Zstandard,
// 95 XZ and 98 PPMd; any other method, an encrypted entry, a damaged entry or a failed check
// fails the extraction. Nothing is ever created outside the staging folder: names that are
// absolute, carry a drive or root, hold a NUL or climb out with ".." are refused, symbolic-link
// entries are refused, and every path is opened component by component without following links.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace vl::archive {

// Why reading or extracting an archive failed.
struct ZipError {
  enum class Kind {
    Open,     // the archive file could not be opened at all; os_error holds errno
    Archive,  // anything else: a damaged or unsupported archive, a refused entry, a failed
              // write into the staging folder, a cancelled extraction
  };
  Kind kind = Kind::Archive;
  int os_error = 0;
  // What failed, without the "zip error: " prefix, for example
  // "invalid Zip archive: Invalid checksum in entry 'Data/a.pak'".
  std::string detail;

  // "zip error: " followed by the detail.
  std::string text() const { return "zip error: " + detail; }
};

template <class T>
using ZipResult = Result<T, ZipError>;

// One entry of the central directory, sizes and offset already taken from Zip64 fields.
struct ZipEntry {
  std::string name;           // UTF-8 (CP437 names converted); separators and any NUL kept as stored
  std::uint16_t made_by = 0;  // "version made by"; the high byte is the host system (3 = Unix)
  std::uint16_t flags = 0;    // general-purpose flags
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;
  bool aes_extra = false;  // carries the AES encryption extra field

  // Unix permission and type bits when the archive was made on Unix, else none.
  std::optional<std::uint32_t> unix_mode() const;
  bool is_directory() const;
  bool is_symlink() const;
  bool is_encrypted() const;
};

// An opened archive. Its entries are read once by open; extraction reads the file with pread,
// so one ZipArchive may be read by several threads at once. Movable, not copyable.
class ZipArchive {
 public:
  // Opens the file and reads its central directory. Fails with Kind::Open when the file cannot
  // be opened (a symbolic link is not followed: ELOOP), and with Kind::Archive ("invalid Zip
  // archive: ...", "unsupported Zip archive: ...") when it is not a ZIP archive this reader can
  // take, among them a file entry whose declared sizes cannot be (larger than any file, data
  // past the archive's end, a stored entry whose two sizes differ).
  static ZipResult<ZipArchive> open(const std::filesystem::path& path);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  const std::vector<ZipEntry>& entries() const { return entries_; }
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t file_size() const { return file_size_; }
  // The read-only descriptor of the archive file (valid as long as this object lives).
  int fd() const { return fd_; }

 private:
  ZipArchive() = default;
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t file_size_ = 0;
  std::vector<ZipEntry> entries_;
};

// What all decoders of one extraction may take together. Each entry's decoder memory is read
// from the header of its data before anything is decoded (a Zstandard frame's window, an XZ
// block's or LZMA's dictionary, a PPMd model); entries run in parallel only while their sum
// stays within the budget, so large-window entries run one at a time, and an entry that needs
// more than the whole budget fails the extraction before anything is written.
inline constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{1} << 30;

// Folders nested deeper than this (after "." and ".." are taken out) fail the extraction: no
// game needs them, and each level holds an open folder while files are created.
inline constexpr std::size_t kMaxFolderDepth = 256;

struct ExtractOptions {
  // The game executable's path inside the archive ("Vantorel.exe"); that file is made
  // runnable (0755). Empty: none.
  std::string executable_name;
  // Entries decoded at once; 0 means one per core.
  unsigned threads = 0;
  // Runs a job on another thread (for example the runtime's blocking pool). Unset: extraction
  // starts threads of its own. The calling thread always works too, and extraction never
  // waits for a job that has not started, so a busy or small pool cannot deadlock it.
  std::function<void(std::function<void()>)> spawn;
  // Called with the total decoded bytes so far, at most about once per MiB, from the worker
  // threads, one call at a time, with totals that never decrease.
  std::function<void(std::uint64_t done_bytes)> progress;
  // When set and it becomes true, extraction stops soon and fails with "extraction cancelled".
  const std::atomic<bool>* cancel = nullptr;
  // Decoder memory of all entries decoded at once, buffers included (see kDefaultMemoryBudget).
  std::uint64_t memory_budget = kDefaultMemoryBudget;
};

// The space the archive's files take once extracted on a file system of the given block
// size: each file's size rounded up to whole blocks; folders are not counted. Saturates
// instead of wrapping (sizes come from the archive).
std::uint64_t extracted_size(const ZipArchive& archive, std::uint64_t block_size);

// Extracts every entry of the archive into target, which must be an existing folder (normally
// empty: the staging folder). Folders are made first, then files, largest first, each written
// in large pieces; the result is the same as extracting one entry after the other. When a name
// occurs more than once the last entry wins. On failure, files written so far stay in target
// (the caller removes the staging folder) and nothing outside target has been touched.
//
// Modes follow the user's umask and never give group or others write access: Unix permission
// bits of archives made on Unix are kept without setuid, setgid and sticky bits and with at
// least owner read and write; other files are 0644 and folders 0755 (each less the umask).
ZipResult<void> extract_all(const ZipArchive& archive, const std::filesystem::path& target,
                            const ExtractOptions& options);

}  // namespace vl::archive
