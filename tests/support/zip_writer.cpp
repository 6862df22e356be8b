/*
 * Builds ZIP archives for tests, and adds generators of repeatable content and a way to run
 * external programs. An entry goes to the file as soon as it is added, while its central header is
 * collected in a string in memory. finish writes that string and the end records, so it has to
 * come after the last entry. Recorded offsets are relative to base_, which a prefix moves, so a
 * prefix has to come before the first entry.
 */
#include "zip_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vl::test {
namespace {

// Least significant byte first, whatever the host's byte order. Bits above the low 16 are dropped:
// 0x12345 leaves the bytes 45 23.
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& path) {
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) throw std::runtime_error("cannot create " + path.string());
}

// Only closes the file. Without an explicit finish the archive has no central directory or end
// record.
ZipWriter::~ZipWriter() {
  if (f_) std::fclose(f_);
}

// Counts pos_ along with the bytes, and header offsets are taken from that count, so anything that
// moves in the file by other means has to adjust pos_ itself.
void ZipWriter::write(std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) {
    throw std::runtime_error("write failed");
  }
  pos_ += bytes.size();
}

// After a prefix of 100 bytes, the first entry is recorded at offset 0 although it sits at byte
// 100.
void ZipWriter::prefix(std::string_view bytes) {
  write(bytes);
  base_ = pos_;
}

std::uint32_t ZipWriter::crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string ZipWriter::compress(std::uint16_t method, std::string_view data, int level) {
  if (method == 0) return std::string(data);
  if (method == 8) {
    z_stream z{};
    // Negative window bits make zlib write raw Deflate without its own header and checksum, which
    // is the form a ZIP entry holds.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    // Room for the worst case lets the single deflate call with Z_FINISH reach the end of the
    // stream; the string is then cut to the real length.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  if (method == 93) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress");
    out.resize(n);
    return out;
  }
  throw std::runtime_error("ZipWriter cannot compress method " + std::to_string(method));
}

void ZipWriter::add(const ZipSpec& spec) {
  // Overrides for payload, CRC and size go into the headers unchecked, so a test can make them
  // contradict the content. The compressed size is the payload's real length in every case, which
  // keeps the following entries where the headers say they are.
  const std::string payload = spec.compressed ? *spec.compressed : compress(spec.method, spec.data, spec.level);
  const std::uint32_t crc = spec.crc ? *spec.crc : crc32_of(spec.data);
  const std::uint64_t usize = spec.size ? *spec.size : spec.data.size();
  const std::uint64_t csize = payload.size();
  const std::uint64_t offset = pos_ - base_;
  // The comparisons include 0xffffffff itself, because that value in a 32-bit field means that the
  // real number is in the Zip64 extra field.
  const bool zip64 = spec.zip64 || usize >= 0xffffffffu || csize >= 0xffffffffu || offset >= 0xffffffffu;
  any_zip64_ = any_zip64_ || zip64;
  std::uint16_t flags = spec.extra_flags;
  if (spec.utf8) flags |= 1u << 11;
  if (spec.data_descriptor) flags |= 1u << 3;
  // The version needed to extract: 4.5 for Zip64, otherwise 2.0.
  const std::uint16_t needed = zip64 ? 45 : 20;

  std::string local;
  put32(local, 0x04034b50);
  put16(local, needed);
  put16(local, flags);
  put16(local, spec.method);
  put32(local, 0x00210000);  // 1980-01-01 00:00
  const bool dd = spec.data_descriptor;
  // With a data descriptor the local header carries zeros here, and the real values follow the
  // payload. The central header below has them in both cases.
  put32(local, dd ? 0 : crc);
  put32(local, zip64 ? 0xffffffffu : dd ? 0 : static_cast<std::uint32_t>(csize));
  put32(local, zip64 ? 0xffffffffu : dd ? 0 : static_cast<std::uint32_t>(usize));
  put16(local, static_cast<std::uint32_t>(spec.name.size()));
  // 20 bytes: two for the id, two for the length and 16 for the two sizes.
  put16(local, zip64 ? 20 : 0);
  local += spec.name;
  if (zip64) {
    put16(local, 0x0001);
    put16(local, 16);
    // The Zip64 field puts the uncompressed size first, the reverse of the order in the fixed
    // header fields.
    put64(local, dd ? 0 : usize);
    put64(local, dd ? 0 : csize);
  }
  write(local);
  write(payload);
  if (dd) {
    std::string desc;
    put32(desc, 0x08074b50);
    put32(desc, crc);
    // The descriptor's sizes must be as wide as the entry's Zip64 state implies, or a reader would
    // look for the next header eight bytes off.
    if (zip64) {
      put64(desc, csize);
      put64(desc, usize);
    } else {
      put32(desc, static_cast<std::uint32_t>(csize));
      put32(desc, static_cast<std::uint32_t>(usize));
    }
    write(desc);
  }

  std::string extra;
  if (zip64) {
    put16(extra, 0x0001);
    // Eight bytes more than in the local header, for the entry's offset.
    put16(extra, 24);
    put64(extra, usize);
    put64(extra, csize);
    put64(extra, offset);
  }
  // Appended before the length is written, so extra.size() covers both parts.
  extra += spec.central_extra;
  put32(central_, 0x02014b50);
  put16(central_, spec.made_by);
  put16(central_, needed);
  put16(central_, flags);
  put16(central_, spec.method);
  put32(central_, 0x00210000);
  put32(central_, crc);
  put32(central_, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(csize));
  put32(central_, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(usize));
  put16(central_, static_cast<std::uint32_t>(spec.name.size()));
  put16(central_, static_cast<std::uint32_t>(extra.size()));
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, spec.external_attributes);
  put32(central_, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(offset));
  central_ += spec.name;
  central_ += extra;
  ++count_;
}

void ZipWriter::add_file(std::string_view name, std::string_view data, std::uint16_t method) {
  ZipSpec s;
  s.name = std::string(name);
  s.data = std::string(data);
  s.method = method;
  add(s);
}

// The name is stored as given, so the caller supplies the trailing slash. The method is 0 because
// Deflate produces a few bytes even for empty data. The Unix mode is in the upper 16 bits, and
// 0x10 is the DOS directory bit.
void ZipWriter::add_dir(std::string_view name) {
  ZipSpec s;
  s.name = std::string(name);
  s.method = 0;
  s.external_attributes = (040755u << 16) | 0x10;
  add(s);
}

// A link is an ordinary stored entry whose data is the target path; only the file type in the Unix
// mode marks it as a link.
void ZipWriter::add_symlink(std::string_view name, std::string_view target) {
  ZipSpec s;
  s.name = std::string(name);
  s.data = std::string(target);
  s.method = 0;
  s.external_attributes = 0120777u << 16;
  add(s);
}

void ZipWriter::add_zeros(std::string_view name, std::uint64_t size) {
  // CRC-32 of the zeros, one MiB at a time combined.
  const std::string mib(1 << 20, '\0');
  const uLong crc_mib = crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(mib.data()), mib.size());
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t left = size;
  // Combining avoids hashing each MiB anew. For 2.5 MiB the loop runs twice, and the remaining 512
  // KiB are hashed directly from the same buffer.
  for (; left >= mib.size(); left -= mib.size()) crc = crc32_combine(crc, crc_mib, static_cast<z_off_t>(mib.size()));
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(mib.data()), static_cast<std::size_t>(left));

  // Taken before the local header goes out, since the central header built afterwards has to point
  // at the local one.
  const std::uint64_t offset = pos_ - base_;
  auto header = [&](std::string& h, bool central) {
    put32(h, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(h, 0x031e);
    put16(h, 45);
    put16(h, 1u << 11);
    put16(h, 0);  // stored
    put32(h, 0x00210000);
    put32(h, static_cast<std::uint32_t>(crc));
    put32(h, 0xffffffffu);
    put32(h, 0xffffffffu);
    put16(h, static_cast<std::uint32_t>(name.size()));
    put16(h, central ? 28 : 20);
    if (central) {
      put16(h, 0);  // comment
      put16(h, 0);  // disk
      put16(h, 0);  // internal attributes
      put32(h, 0100644u << 16);
      put32(h, 0xffffffffu);
    }
    h += name;
    put16(h, 0x0001);
    put16(h, central ? 24 : 16);
    put64(h, size);
    put64(h, size);
    if (central) put64(h, offset);
  };
  std::string local;
  header(local, false);
  write(local);
  // The data is a hole: move past it instead of writing it.
  if (std::fflush(f_) != 0 || ::fseeko(f_, static_cast<off_t>(size), SEEK_CUR) != 0) {
    throw std::runtime_error("seek failed");
  }
  // No write call covers the hole, so pos_ is moved by hand. The file itself grows only when
  // something is written behind the hole.
  pos_ += size;
  header(central_, true);
  any_zip64_ = true;
  ++count_;
}

void ZipWriter::finish(std::string_view comment, bool zip64_end) {
  if (finished_) return;
  finished_ = true;
  const std::uint64_t cd_offset = pos_ - base_;
  const std::uint64_t cd_size = central_.size();
  write(central_);
  // A stated count does not bring in Zip64 by itself: 70000 without another reason for Zip64 is
  // written as 70000 & 0xffff, which is 4464.
  const bool zip64 = zip64_end || any_zip64_ || (!stated_count_ && count_ >= 0xffff) || cd_offset >= 0xffffffffu;
  const std::uint64_t stated = stated_count_.value_or(count_);
  std::string end;
  if (zip64) {
    const std::uint64_t rec = pos_ - base_;
    put32(end, 0x06064b50);
    // The record's size without its first 12 bytes, the signature and this field: 56 - 12 = 44.
    put64(end, 44);
    put16(end, 0x031e);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, stated);
    put64(end, stated);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, 0x07064b50);
    put32(end, 0);
    // The locator points back at the Zip64 end record, again relative to base_.
    put64(end, rec);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, zip64 ? 0xffff : static_cast<std::uint32_t>(stated & 0xffff));
  put16(end, zip64 ? 0xffff : static_cast<std::uint32_t>(stated & 0xffff));
  put32(end, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(cd_size));
  put32(end, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(cd_offset));
  put16(end, static_cast<std::uint32_t>(comment.size()));
  end += comment;
  write(end);
  if (std::fflush(f_) != 0) throw std::runtime_error("flush failed");
}

std::string random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  std::size_t i = 0;
  // One draw fills eight bytes, and the tail takes one draw per byte: n = 11 uses one draw and
  // then three more.
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<char>(rng());
  return out;
}

std::string text_bytes(std::size_t n, std::uint64_t seed) {
  static const char* const kWords[] = {"vantorel", "texture", "mesh",  "shader", "level", "quest",  "the",
                                       "of",       "and",     "sound", "world",  "item",  "player", "map",
                                       "0",        "1",       "42",    "\n",     "{",     "}",      "=",
                                       "damage",   "armor",   "north", "south",  "gate",  "river",  "stone"};
  std::mt19937_64 rng(seed);
  std::string out;
  // The last word and its space overshoot n by at most eight bytes, so the string is not
  // reallocated before it is cut to n.
  out.reserve(n + 16);
  while (out.size() < n) {
    out += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    out += ' ';
  }
  out.resize(n);
  return out;
}

// argv must hold at least the program name. The pointers borrow argv's strings, which outlive the
// call to posix_spawnp.
int run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait, which is then repeated so that the child is still reaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Empty PATH components are skipped, and an unset PATH falls back to the two usual folders.
bool have_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace vl::test
