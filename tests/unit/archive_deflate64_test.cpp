/*
 * Tests the streaming inflate with real zlib output for plain Deflate, with hand-built streams for
 * the codes only Deflate64 has, and with short, damaged or corrupted input. A helper feeds the
 * decoder in pieces of a chosen size and gathers the output, so whole strings can be compared; one
 * test calls inflate directly to make its output callback fail. The encoder records the expected
 * text while it emits the bits, so the expectation does not come from the decoder under test.
 */
#include "archive/deflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zip_writer.h"

using namespace vl;
using vl::archive::deflate64::Variant;

namespace {

// Decodes a whole stream, handing the input over in pieces of at most `piece` bytes.
Result<std::string> run(Variant v, const std::string& in, std::size_t piece = 1 << 20) {
  // Lives outside the callback because the position has to survive from one read to the next.
  std::size_t at = 0;
  std::string out;
  auto st = archive::deflate64::inflate(
      v,
      [&](std::uint8_t* buf, std::size_t cap) -> Result<std::size_t> {
        // Becomes 0 once the input is used up, which is how the decoder learns that there is no
        // more.
        const std::size_t n = std::min({cap, piece, in.size() - at});
        std::memcpy(buf, in.data() + at, n);
        at += n;
        return n;
      },
      [&](const std::uint8_t* data, std::size_t len) -> Status {
        out.append(reinterpret_cast<const char*>(data), len);
        return {};
      });
  // Output gathered before a failure is dropped; the caller sees only the error.
  if (!st) return fail(st.error());
  return out;
}

// Raw Deflate without zlib's header. The checks are EXPECT and not ASSERT because ASSERT needs a
// function that returns void.
std::string zlib_raw(const std::string& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes a Deflate64 stream of fixed-Huffman blocks symbol by symbol, to reach the codes only
// Deflate64 has (length code 285 with 16 extra bits, distance codes 30 and 31) on purpose.
class FixedEncoder {
 public:
  // One bit for the final block, then two bits for type 1, fixed Huffman codes, which needs no
  // code tables in the stream.
  void header(bool last) {
    put(last ? 1 : 0, 1);
    put(1, 2);
  }
  void literal(std::uint8_t b) {
    symbol(b);
    expected_ += static_cast<char>(b);
  }
  // Lengths from 3 to 258 find their code in the table. Longer ones use code 285, whose 16 extra
  // bits hold len - 3: a length of 1000 is written as 997, and the longest is 65538.
  void match(unsigned len, unsigned dist) {
    static const unsigned kLenBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                        27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    static const unsigned kLenExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                         2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
    int code = -1;
    for (int c = 27; c >= 0; --c) {
      if (len >= kLenBase[c] && len < kLenBase[c] + (1u << kLenExtra[c])) {
        code = c;
        break;
      }
    }
    if (code >= 0) {
      symbol(257 + code);
      put(len - kLenBase[code], kLenExtra[code]);
    } else {
      symbol(285);  // Deflate64: base 3, 16 extra bits
      put(len - 3, 16);
    }
    unsigned dcode = 0;
    unsigned base = 1;
    for (unsigned c = 0; c < 32; ++c) {
      // From code 2 on, each pair of codes shares a number of extra bits. Code 30 has 14 and
      // starts at (2 << 14) + 1 = 32769, and code 31 starts at 49153, so a distance of 50000 is
      // code 31 with 847 in the extra bits.
      const unsigned extra = c < 2 ? 0 : (c / 2) - 1;
      const unsigned b = c < 2 ? c + 1 : ((2u + (c & 1u)) << extra) + 1;
      if (dist >= b && dist < b + (1u << extra)) {
        dcode = c;
        base = b;
        huffman(c, 5);
        put(dist - b, extra);
        break;
      }
    }
    (void)dcode;
    (void)base;
    // Copies one byte at a time from the growing end, so a distance shorter than the length
    // repeats what was just added.
    for (unsigned i = 0; i < len; ++i) expected_ += expected_[expected_.size() - dist];
  }
  void end_block() { symbol(256); }
  // Call it once, at the very end: the unfinished byte goes out with its unused high bits zero.
  std::string finish() {
    if (bits_ > 0) out_ += static_cast<char>(acc_);
    return out_;
  }
  const std::string& expected() const { return expected_; }

 private:
  // The fixed code of the Deflate format, with 7, 8 or 9 bits by symbol range. The end of block,
  // 256, is seven zero bits, and 285 is 0xC5 in eight.
  void symbol(unsigned s) {
    if (s < 144)
      huffman(0x30 + s, 8);
    else if (s < 256)
      huffman(0x190 + (s - 144), 9);
    else if (s < 280)
      huffman(s - 256, 7);
    else
      huffman(0xC0 + (s - 280), 8);
  }
  // Huffman codes go in from their highest bit, whereas put takes other values from the lowest, so
  // the code is passed on bit by bit.
  void huffman(unsigned code, unsigned len) {
    for (unsigned i = len; i-- > 0;) put((code >> i) & 1u, 1);
  }
  void put(unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      acc_ |= ((value >> i) & 1u) << bits_;
      if (++bits_ == 8) {
        out_ += static_cast<char>(acc_);
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  std::string out_;
  std::string expected_;
  unsigned acc_ = 0;
  unsigned bits_ = 0;
};

}  // namespace

TEST(Deflate64, CodesOnlyDeflate64Has) {
  FixedEncoder enc;
  enc.header(false);
  // Gives the first matches enough history to reach back 50000 and 40000 bytes.
  const std::string lits = test::random_bytes(60000, 7);
  for (char c : lits) enc.literal(static_cast<std::uint8_t>(c));
  enc.match(65538, 50000);  // length code 285 at its longest, distance code 31
  enc.match(1000, 40000);   // length code 285, distance code 30
  enc.match(258, 3);        // code 284 with all extra bits set
  enc.end_block();
  enc.header(true);
  // The first symbol of the second block repeats the last byte of the first, so the history has to
  // survive the block boundary.
  enc.match(100, 1);            // overlapping copy of one byte
  enc.match(65536 - 5, 65536);  // the farthest distance there is
  enc.end_block();
  const std::string stream = enc.finish();
  // Pieces of one byte split codes and extra bits across reads wherever they cross a byte.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    auto out = run(Variant::Deflate64, stream, piece);
    ASSERT_TRUE(out.ok()) << out.error();
    // Compared as a truth value so that a mismatch does not print nearly 200,000 bytes.
    EXPECT_TRUE(*out == enc.expected()) << "piece " << piece;
  }
  // Plain Deflate has no distance codes 30 and 31.
  auto as_deflate = run(Variant::Deflate, stream);
  ASSERT_FALSE(as_deflate.ok());
}

TEST(Deflate64, DecodesWhatZlibWritesInDeflateMode) {
  std::string mixed = test::text_bytes(300000, 3) + test::random_bytes(100000, 4) + std::string(700000, 'z');
  const std::string inputs[] = {std::string(), std::string("a"), test::random_bytes(300000, 1),
                                test::text_bytes(2500000, 2), mixed};
  // Level 0 produces stored blocks and Z_FIXED fixed codes. Z_HUFFMAN_ONLY emits no matches, and
  // Z_RLE only matches at distance 1.
  struct Mode {
    int level;
    int strategy;
  } modes[] = {{0, Z_DEFAULT_STRATEGY},
               {1, Z_DEFAULT_STRATEGY},
               {6, Z_DEFAULT_STRATEGY},
               {9, Z_DEFAULT_STRATEGY},
               {6, Z_HUFFMAN_ONLY},
               {6, Z_RLE},
               {6, Z_FIXED}};
  for (const auto& data : inputs) {
    for (const auto& m : modes) {
      const std::string z = zlib_raw(data, m.level, m.strategy);
      for (std::size_t piece : {std::size_t{3}, std::size_t{1} << 20}) {
        if (piece == 3 && data.size() > 400000) continue;  // slow, and the small ones cover it
        auto out = run(Variant::Deflate, z, piece);
        ASSERT_TRUE(out.ok()) << out.error() << " level " << m.level << " strategy " << m.strategy;
        ASSERT_EQ(out->size(), data.size());
        EXPECT_TRUE(*out == data) << "level " << m.level << " strategy " << m.strategy;
      }
    }
  }
}

TEST(Deflate64, DamagedStreamsFail) {
  const std::string data = test::text_bytes(200000, 9);
  const std::string z = zlib_raw(data, 6, Z_DEFAULT_STRATEGY);
  // Cut short anywhere: never a success.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{10}, z.size() / 2, z.size() - 1}) {
    // Even the longest cut loses the end of the final block's closing code, so the decoder must
    // not take running out of input for a normal end.
    auto out = run(Variant::Deflate, z.substr(0, cut));
    EXPECT_FALSE(out.ok()) << "cut at " << cut;
  }
  // A stored block gives its length and then the complement: 05 00 goes with fa ff. The second row
  // breaks that pair, and the third promises five bytes but brings two. Lengths are passed
  // explicitly because the streams contain zero bytes, and "ab" is a separate literal so that it
  // is not read as part of the hex escape.
  struct Case {
    std::string stream;
    std::string error;
  } cases[] = {
      {std::string("\x07", 1), "invalid block type"},  // BFINAL, BTYPE 3
      {std::string("\x01\x05\x00\x00\x00", 5), "invalid stored block lengths"},
      {std::string("\x01\x05\x00\xfa\xff"
                   "ab",
                   7),
       "unexpected end of data"},
  };
  for (const auto& c : cases) {
    auto out = run(Variant::Deflate64, c.stream);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), c.error);
  }
  auto stored = run(Variant::Deflate64, std::string("\x01\x05\x00\xfa\xff"
                                                    "hello",
                                                    10));
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, "hello");
  // A distance before the first byte.
  {
    FixedEncoder far;
    far.header(true);
    far.literal('x');
    // Only one byte has been produced when this match asks for two back.
    far.match(3, 2);
    far.end_block();
    auto out = run(Variant::Deflate64, far.finish());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "invalid distance too far back");
  }
  // Random corruption never crashes; the ZIP reader's CRC check catches what decodes.
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    std::string bad = z;
    // The XOR value is between 1 and 255, so each step changes the byte it hits. The generator's
    // fixed seed makes a failing round repeatable.
    for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
    (void)run(i % 2 ? Variant::Deflate64 : Variant::Deflate, bad);
  }
}

TEST(Deflate64, WriteFailureStopsDecoding) {
  const std::string z = zlib_raw(test::text_bytes(3000000, 1), 6, Z_DEFAULT_STRATEGY);
  std::size_t at = 0;
  int writes = 0;
  auto st = archive::deflate64::inflate(
      Variant::Deflate,
      [&](std::uint8_t* buf, std::size_t cap) -> Result<std::size_t> {
        const std::size_t n = std::min(cap, z.size() - at);
        std::memcpy(buf, z.data() + at, n);
        at += n;
        return n;
      },
      [&](const std::uint8_t*, std::size_t) -> Status {
        ++writes;
        return fail("disk full");
      });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "disk full");
  // No second chunk is offered after a failed write, not even as a last flush.
  EXPECT_EQ(writes, 1);
}
