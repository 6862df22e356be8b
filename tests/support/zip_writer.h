// A small ZIP writer for tests and benchmarks: stored, Deflate (zlib) and Zstandard entries,
// data descriptors, forced Zip64 records, and the crafted fields that malicious or damaged
// archives carry (wrong CRC, encryption flag, links, raw name bytes). It writes each entry as
// it is added, so large archives never sit in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"  // slurp, spit

namespace vl::test {

struct ZipSpec {
  std::string name;          // the name's bytes as stored
  std::string data;          // uncompressed content
  std::uint16_t method = 8;  // 0, 8 and 93 are compressed here; others need `compressed`
  int level = 6;
  bool utf8 = true;                // general-purpose flag bit 11
  bool data_descriptor = false;    // sizes and CRC after the data (flag bit 3)
  bool zip64 = false;              // Zip64 extra fields even when the sizes would fit
  std::uint16_t made_by = 0x031e;  // Unix, version 3.0
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint16_t extra_flags = 0;          // or-ed into the flags (1 = encrypted)
  std::optional<std::uint32_t> crc;       // stored instead of the real CRC-32
  std::optional<std::uint64_t> size;      // stored instead of the real size
  std::optional<std::string> compressed;  // the payload as is (method must describe it)
  std::string central_extra;              // extra field bytes added to the central header only
};

class ZipWriter {
 public:
  // Creates or truncates path. Throws std::runtime_error on I/O failures.
  explicit ZipWriter(const std::filesystem::path& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Bytes written before the first entry, as `cat stub archive.zip` leaves them: the offsets
  // inside the archive do not count them.
  void prefix(std::string_view bytes);
  void add(const ZipSpec& spec);
  void add_file(std::string_view name, std::string_view data, std::uint16_t method = 8);
  void add_dir(std::string_view name);
  void add_symlink(std::string_view name, std::string_view target);
  // A stored entry of size zero bytes, left as a hole in the file (sparse: cheap even past
  // 4 GiB), with Zip64 fields.
  void add_zeros(std::string_view name, std::uint64_t size);
  // Writes the central directory and the end records. zip64_end forces the Zip64 end record
  // and locator.
  void finish(std::string_view comment = {}, bool zip64_end = false);
  // The end records state count instead of the real number of entries. Without a Zip64 end
  // record (not forced, no Zip64 field needed) only its low 16 bits are written, as a writer
  // without Zip64 support leaves them past 65,535 entries.
  void state_count(std::uint64_t count) { stated_count_ = count; }

  // The compressed form of data by method (0, 8 or 93).
  static std::string compress(std::uint16_t method, std::string_view data, int level = 6);
  static std::uint32_t crc32_of(std::string_view data);

 private:
  void write(std::string_view bytes);
  std::FILE* f_ = nullptr;
  std::uint64_t pos_ = 0;
  std::uint64_t base_ = 0;  // where the archive proper starts (after a prefix)
  std::string central_;
  std::uint64_t count_ = 0;
  bool any_zip64_ = false;
  bool finished_ = false;
  std::optional<std::uint64_t> stated_count_;
};

// Deterministic pseudo-random bytes.
std::string random_bytes(std::size_t n, std::uint64_t seed);
// Text-like bytes that compress well but not trivially.
std::string text_bytes(std::size_t n, std::uint64_t seed);

// Runs a program (looked up on PATH) with its output discarded; answers its exit status, or
// -1 when it could not be started or did not exit normally.
int run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});
bool have_tool(const std::string& name);

}  // namespace vl::test
