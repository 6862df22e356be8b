#include "archive/zip_decode.h"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
// The exact window limit (ZSTD_DCtx_setMaxWindowSize) and the frame-header reader are in
// the advanced part of the interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "archive/deflate64.h"
#include "archive/zip_io.h"
#include "util/size_text.h"

namespace vl::archive::zipdecode {
namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDeflate64 = 9;
constexpr std::uint16_t kBzip2 = 12;
constexpr std::uint16_t kLzma = 14;
constexpr std::uint16_t kZstd = 93;
constexpr std::uint16_t kXz = 95;
constexpr std::uint16_t kPpmd = 98;

Status corrupt(const char* method, const std::string& why) {
  return fail(std::string("Corrupt ") + method + " data" + (why.empty() ? "" : " (" + why + ")"));
}

Status decode_stored(const ZipEntry& e, EntrySource& src, const Sink& sink) {
  if (e.compressed_size != e.size) return fail("Stored entry sizes differ");
  for (auto piece = src.next(); piece.size > 0; piece = src.next()) {
    if (auto st = sink(piece.data, piece.size); !st) return st;
  }
  if (src.left() > 0) return fail("Truncated entry data");
  return {};
}

Status decode_deflate(EntrySource& src, const Sink& sink, std::uint8_t* out, std::size_t cap) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("Deflate decoder could not start");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  bool input_done = false;
  for (;;) {
    if (z.avail_in == 0 && !input_done) {
      const auto piece = src.next();
      input_done = piece.size == 0;
      z.next_in = const_cast<Bytef*>(piece.data);
      z.avail_in = static_cast<uInt>(piece.size);
    }
    z.next_out = out;
    z.avail_out = static_cast<uInt>(cap);
    const int ret = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = cap - z.avail_out;
    if (produced > 0) {
      if (auto st = sink(out, produced); !st) return st;
    }
    if (ret == Z_STREAM_END) return {};
    if (ret == Z_BUF_ERROR && input_done && produced == 0) return corrupt("Deflate", "unexpected end of data");
    if (ret != Z_OK && ret != Z_BUF_ERROR) return corrupt("Deflate", z.msg ? z.msg : "");
  }
}

Status decode_deflate64(EntrySource& src, const Sink& sink) {
  // The decoder reads into a buffer of its own, which may be smaller than a source piece.
  EntrySource::Piece pending{};
  const deflate64::ReadFn read = [&](std::uint8_t* buf, std::size_t cap) -> Result<std::size_t> {
    if (pending.size == 0) pending = src.next();
    const std::size_t n = std::min(pending.size, cap);
    if (n > 0) std::memcpy(buf, pending.data, n);
    pending.data += n;
    pending.size -= n;
    return n;
  };
  auto st = deflate64::inflate(deflate64::Variant::Deflate64, read, sink);
  if (!st) return corrupt("Deflate64", st.error());
  return {};
}

Status decode_bzip2(EntrySource& src, const Sink& sink, std::uint8_t* out, std::size_t cap) {
  bz_stream b{};
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return fail("BZip2 decoder could not start");
  struct End {
    bz_stream* b;
    ~End() { BZ2_bzDecompressEnd(b); }
  } end{&b};
  bool input_done = false;
  for (;;) {
    if (b.avail_in == 0 && !input_done) {
      const auto piece = src.next();
      input_done = piece.size == 0;
      b.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(piece.data));
      b.avail_in = static_cast<unsigned>(piece.size);
    }
    b.next_out = reinterpret_cast<char*>(out);
    b.avail_out = static_cast<unsigned>(cap);
    const int ret = BZ2_bzDecompress(&b);
    const std::size_t produced = cap - b.avail_out;
    if (produced > 0) {
      if (auto st = sink(out, produced); !st) return st;
    }
    if (ret == BZ_STREAM_END) return {};
    if (ret != BZ_OK) return corrupt("BZip2", "error " + std::to_string(ret));
    if (input_done && b.avail_in == 0 && produced == 0) return corrupt("BZip2", "unexpected end of data");
  }
}

// Runs an initialised liblzma stream over the source to its end.
Status run_lzma(lzma_stream& s, const char* name, EntrySource& src, const Sink& sink, std::uint8_t* out,
                std::size_t cap) {
  bool input_done = false;
  for (;;) {
    if (s.avail_in == 0 && !input_done) {
      const auto piece = src.next();
      input_done = piece.size == 0;
      s.next_in = piece.data;
      s.avail_in = piece.size;
    }
    s.next_out = out;
    s.avail_out = cap;
    const lzma_ret ret = lzma_code(&s, input_done ? LZMA_FINISH : LZMA_RUN);
    const std::size_t produced = cap - s.avail_out;
    if (produced > 0) {
      if (auto st = sink(out, produced); !st) return st;
    }
    if (ret == LZMA_STREAM_END) return {};
    if (ret == LZMA_BUF_ERROR) return corrupt(name, "unexpected end of data");
    if (ret == LZMA_MEM_ERROR) return fail(std::string(name) + " decoder is out of memory");
    if (ret == LZMA_MEMLIMIT_ERROR)
      return fail(std::string(name) + " data needs more memory than its first block declared");
    if (ret != LZMA_OK) return corrupt(name, "error " + std::to_string(static_cast<int>(ret)));
  }
}

// The LZMA1 options of a ZIP entry from its 9 header bytes (version, properties size,
// lc/lp/pb, dictionary size); none when the properties byte is out of range.
std::optional<lzma_options_lzma> lzma_properties(const ZipEntry& e, const std::uint8_t* head) {
  unsigned d = head[4];
  if (d >= 9 * 5 * 5) return std::nullopt;
  lzma_options_lzma opt{};
  opt.lc = d % 9;
  d /= 9;
  opt.lp = d % 5;
  opt.pb = d / 5;
  // A dictionary larger than the entry is never reached into; do not allocate it.
  const std::uint64_t dict = zipio::le32(head + 5);
  opt.dict_size = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(dict, std::max<std::uint64_t>(e.size, 1))));
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  opt.ext_size_low = static_cast<std::uint32_t>(e.size);
  opt.ext_size_high = static_cast<std::uint32_t>(e.size >> 32);
  return opt;
}

// LZMA in ZIP: a 4-byte header (encoder version, then the properties' size, always 5), the 5
// property bytes (lc/lp/pb and the dictionary size), then raw LZMA1 data, with an end marker
// when flag bit 1 says so. The uncompressed size is known, so the marker is optional here.
Status decode_lzma(const ZipEntry& e, EntrySource& src, const Sink& sink, std::uint8_t* out, std::size_t cap) {
  std::uint8_t head[9];
  std::size_t have = 0;
  EntrySource::Piece piece{};
  while (have < sizeof head) {
    piece = src.next();
    if (piece.size == 0) return corrupt("LZMA", "truncated header");
    const std::size_t n = std::min(piece.size, sizeof head - have);
    std::memcpy(head + have, piece.data, n);
    have += n;
    piece.data += n;
    piece.size -= n;
  }
  if (zipio::le16(head + 2) != 5) return corrupt("LZMA", "unexpected properties size");
  auto opt = lzma_properties(e, head);
  if (!opt) return corrupt("LZMA", "invalid properties");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &*opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return corrupt("LZMA", "unsupported properties");
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&s};
  s.next_in = piece.data;
  s.avail_in = piece.size;
  return run_lzma(s, "LZMA", src, sink, out, cap);
}

Status decode_xz(const DecoderNeed& need, EntrySource& src, const Sink& sink, std::uint8_t* out, std::size_t cap) {
  lzma_stream s = LZMA_STREAM_INIT;
  // The limit is what the first block asked for: a later block that wants more fails instead
  // of taking memory the extraction did not set aside.
  if (lzma_stream_decoder(&s, need.memory, 0) != LZMA_OK) return fail("XZ decoder could not start");
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&s};
  return run_lzma(s, "XZ", src, sink, out, cap);
}

Status decode_zstd(const DecoderNeed& need, EntrySource& src, const Sink& sink, std::uint8_t* out, std::size_t cap) {
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail("Zstandard decoder could not start");
  // Archives of large files are often made with long-distance windows: the first frame's
  // window, which the extraction has set memory aside for, is allowed, and no larger one.
  const std::uint64_t window = std::clamp<std::uint64_t>(need.zstd_window, std::uint64_t{1} << ZSTD_WINDOWLOG_MIN,
                                                         std::uint64_t{1} << ZSTD_WINDOWLOG_MAX);
  if (ZSTD_isError(ZSTD_DCtx_setMaxWindowSize(ctx.get(), static_cast<std::size_t>(window)))) {
    return fail("Zstandard decoder could not start");
  }
  size_t last = 1;  // 0 once a frame is complete and flushed
  for (auto piece = src.next(); piece.size > 0; piece = src.next()) {
    ZSTD_inBuffer in{piece.data, piece.size, 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer o{out, cap, 0};
      last = ZSTD_decompressStream(ctx.get(), &o, &in);
      if (ZSTD_isError(last)) return corrupt("Zstandard", ZSTD_getErrorName(last));
      if (o.pos > 0) {
        if (auto st = sink(out, o.pos); !st) return st;
      }
    }
  }
  // Output the decoder still holds after the last input.
  while (last != 0) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer o{out, cap, 0};
    last = ZSTD_decompressStream(ctx.get(), &o, &in);
    if (ZSTD_isError(last)) return corrupt("Zstandard", ZSTD_getErrorName(last));
    if (o.pos == 0) break;
    if (auto st = sink(out, o.pos); !st) return st;
  }
  if (last != 0) return corrupt("Zstandard", "unexpected end of data");
  return {};
}

// PPMd (variant H as ZIP uses it) is decoded by libarchive. It is handed a one-entry archive:
// a local header made here from the central directory's values, the entry's compressed bytes
// read from the real archive, and an end record, so nothing depends on how libarchive would
// find or name the entry in the whole archive.
class PpmdFeed {
 public:
  PpmdFeed(const ZipEntry& e, EntrySource& src) : src_(src) {
    const bool zip64 = e.size >= 0xffffffffu || e.compressed_size >= 0xffffffffu;
    auto put16 = [this](unsigned v) {
      header_ += static_cast<char>(v & 0xff);
      header_ += static_cast<char>((v >> 8) & 0xff);
    };
    auto put32 = [&](std::uint32_t v) {
      put16(v & 0xffff);
      put16(v >> 16);
    };
    put32(0x04034b50);
    put16(zip64 ? 45 : 63);
    put16(0);   // flags: sizes are in this header
    put16(98);  // method
    put32(0);   // time, date
    put32(e.crc32);
    put32(zip64 ? 0xffffffffu : static_cast<std::uint32_t>(e.compressed_size));
    put32(zip64 ? 0xffffffffu : static_cast<std::uint32_t>(e.size));
    put16(1);  // name length
    put16(zip64 ? 20 : 0);
    header_ += 'x';
    if (zip64) {
      put16(0x0001);
      put16(16);
      put32(static_cast<std::uint32_t>(e.size));
      put32(static_cast<std::uint32_t>(e.size >> 32));
      put32(static_cast<std::uint32_t>(e.compressed_size));
      put32(static_cast<std::uint32_t>(e.compressed_size >> 32));
    }
    trailer_.assign("PK\x05\x06", 4);
    trailer_.append(18, '\0');
  }

  static la_ssize_t read(struct archive*, void* self, const void** buf) {
    auto* f = static_cast<PpmdFeed*>(self);
    if (f->stage_ == 0) {
      f->stage_ = 1;
      *buf = f->header_.data();
      return static_cast<la_ssize_t>(f->header_.size());
    }
    if (f->stage_ == 1) {
      const auto piece = f->src_.next();
      if (piece.size > 0) {
        *buf = piece.data;
        return static_cast<la_ssize_t>(piece.size);
      }
      f->stage_ = 2;
    }
    if (f->stage_ == 2) {
      f->stage_ = 3;
      *buf = f->trailer_.data();
      return static_cast<la_ssize_t>(f->trailer_.size());
    }
    return 0;
  }

 private:
  EntrySource& src_;
  std::string header_;
  std::string trailer_;
  int stage_ = 0;
};

Status decode_ppmd(const ZipEntry& e, EntrySource& src, const Sink& sink, std::uint8_t* out, std::size_t cap) {
  std::unique_ptr<struct archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
  if (!a) return fail("PPMd decoder could not start");
  PpmdFeed feed(e, src);
  archive_read_support_format_zip_streamable(a.get());
  auto error_text = [&a] {
    const char* text = archive_error_string(a.get());
    return std::string(text ? text : "");
  };
  if (archive_read_open(a.get(), &feed, nullptr, &PpmdFeed::read, nullptr) != ARCHIVE_OK) {
    return corrupt("PPMd", error_text());
  }
  struct archive_entry* ae = nullptr;
  if (archive_read_next_header(a.get(), &ae) != ARCHIVE_OK) return corrupt("PPMd", error_text());
  for (;;) {
    const la_ssize_t n = archive_read_data(a.get(), out, cap);
    if (n == 0) return {};
    if (n < 0) return corrupt("PPMd", error_text());
    if (auto st = sink(out, static_cast<std::size_t>(n)); !st) return st;
  }
}

// ---- What a decoder will take -----------------------------------------------------------

constexpr std::uint64_t kMiB = 1 << 20;
// Fixed bounds: zlib's inflate state with its 32 KiB window; our Deflate64 decoder's window
// and buffers; libbz2 in its normal (not small) mode at block size 9.
constexpr std::uint64_t kDeflateMemory = 64 * 1024;
constexpr std::uint64_t kDeflate64Memory = 2 * kMiB;
constexpr std::uint64_t kBzip2Memory = 4 * kMiB;
// What liblzma's stream layer and libarchive's reader add around the dictionary or model.
constexpr std::uint64_t kWrapperMemory = kMiB;
// A header that cannot be read: what the libraries would allow by default (the Zstandard
// default window limit, the dictionary of XZ's strongest preset).
constexpr std::uint64_t kZstdDefaultWindow = std::uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT;
constexpr std::uint64_t kXzDefaultDictionary = 64 * kMiB;

// Up to len bytes of the entry's data from its start; fewer when the entry is shorter, none
// when it cannot be read.
std::string read_head(const ZipEntry& e, int fd, std::uint64_t offset, std::size_t len) {
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(len, e.compressed_size)), '\0');
  if (head.empty() || !zipio::pread_exact(fd, head.data(), head.size(), offset).ok()) return {};
  return head;
}

DecoderNeed zstd_need(const std::string& head) {
  DecoderNeed need;
  need.zstd_window = kZstdDefaultWindow;
  ZSTD_frameHeader h{};
  if (!head.empty() && ZSTD_getFrameHeader(&h, head.data(), head.size()) == 0 && h.frameType == ZSTD_frame) {
    need.zstd_window = std::max<std::uint64_t>(h.windowSize, 1);
  }
  need.memory = ZSTD_estimateDStreamSize(static_cast<std::size_t>(need.zstd_window));
  need.what = "Zstandard window of " + human_size(need.zstd_window);
  return need;
}

DecoderNeed xz_need(const std::string& head) {
  DecoderNeed need{kXzDefaultDictionary + kWrapperMemory, 0, "XZ dictionary of " + human_size(kXzDefaultDictionary)};
  const auto* p = reinterpret_cast<const std::uint8_t*>(head.data());
  lzma_stream_flags flags{};
  if (head.size() < LZMA_STREAM_HEADER_SIZE + 1 || lzma_stream_header_decode(&flags, p) != LZMA_OK) return need;
  p += LZMA_STREAM_HEADER_SIZE;
  const std::size_t left = head.size() - LZMA_STREAM_HEADER_SIZE;
  if (p[0] == 0) {  // no block at all: the index follows at once
    need.memory = kWrapperMemory;
    need.what = "XZ stream";
    return need;
  }
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = flags.check;
  block.header_size = lzma_block_header_size_decode(p[0]);
  block.filters = filters;
  if (block.header_size > left || lzma_block_header_decode(&block, nullptr, p) != LZMA_OK) return need;
  const std::uint64_t usage = lzma_raw_decoder_memusage(filters);
  std::uint64_t dict = 0;
  for (std::size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    if (filters[i].id == LZMA_FILTER_LZMA2 || filters[i].id == LZMA_FILTER_LZMA1) {
      dict = static_cast<const lzma_options_lzma*>(filters[i].options)->dict_size;
    }
    std::free(filters[i].options);  // allocated by liblzma with the default allocator
  }
  if (usage == UINT64_MAX) return need;
  need.memory = usage + kWrapperMemory;
  need.what = "XZ dictionary of " + human_size(dict);
  return need;
}

DecoderNeed lzma_need(const ZipEntry& e, const std::string& head) {
  DecoderNeed need{kWrapperMemory, 0, "LZMA dictionary"};
  if (head.size() < 9) return need;
  auto opt = lzma_properties(e, reinterpret_cast<const std::uint8_t*>(head.data()));
  if (!opt) return need;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &*opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  const std::uint64_t usage = lzma_raw_decoder_memusage(filters);
  if (usage != UINT64_MAX) need.memory = usage;
  need.what = "LZMA dictionary of " + human_size(opt->dict_size);
  return need;
}

// PPMd in ZIP starts with two bytes: the model order, the model's size in MiB less one, and
// the restoration method; libarchive allocates the model at that size.
DecoderNeed ppmd_need(const std::string& head) {
  std::uint64_t model = 256 * kMiB;  // the largest the field can say
  if (head.size() >= 2)
    model = ((zipio::le16(reinterpret_cast<const std::uint8_t*>(head.data())) >> 4 & 0xff) + 1) * kMiB;
  return DecoderNeed{model + kWrapperMemory, 0, "PPMd model of " + human_size(model)};
}

}  // namespace

EntrySource::Piece EntrySource::next() {
  if (left_ == 0 || !error_.empty()) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, cap_));
  if (auto st = zipio::pread_exact(fd_, buf_, n, offset_); !st) {
    error_ = st.error();
    return {};
  }
  offset_ += n;
  left_ -= n;
  return {buf_, n};
}

bool supported(std::uint16_t method) {
  switch (method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstd:
    case kXz:
    case kPpmd:
      return true;
    default:
      return false;
  }
}

DecoderNeed decoder_need(const ZipEntry& entry, int fd, std::uint64_t data_offset) {
  switch (entry.method) {
    case kDeflate:
      return DecoderNeed{kDeflateMemory, 0, "Deflate window"};
    case kDeflate64:
      return DecoderNeed{kDeflate64Memory, 0, "Deflate64 window"};
    case kBzip2:
      return DecoderNeed{kBzip2Memory, 0, "BZip2 block"};
    case kLzma:
      return lzma_need(entry, read_head(entry, fd, data_offset, 9));
    case kZstd:
      return zstd_need(read_head(entry, fd, data_offset, ZSTD_FRAMEHEADERSIZE_MAX));
    case kXz:
      return xz_need(read_head(entry, fd, data_offset, LZMA_STREAM_HEADER_SIZE + LZMA_BLOCK_HEADER_SIZE_MAX));
    case kPpmd:
      return ppmd_need(read_head(entry, fd, data_offset, 2));
    default:
      return DecoderNeed{0, 0, "stored data"};
  }
}

Status decode(const ZipEntry& entry, const DecoderNeed& need, EntrySource& src, const Sink& sink, std::uint8_t* out,
              std::size_t cap) {
  switch (entry.method) {
    case kStored:
      return decode_stored(entry, src, sink);
    case kDeflate:
      return decode_deflate(src, sink, out, cap);
    case kDeflate64:
      return decode_deflate64(src, sink);
    case kBzip2:
      return decode_bzip2(src, sink, out, cap);
    case kLzma:
      return decode_lzma(entry, src, sink, out, cap);
    case kZstd:
      return decode_zstd(need, src, sink, out, cap);
    case kXz:
      return decode_xz(need, src, sink, out, cap);
    case kPpmd:
      return decode_ppmd(entry, src, sink, out, cap);
    default:
      return fail("Compression method not supported");
  }
}

}  // namespace vl::archive::zipdecode
