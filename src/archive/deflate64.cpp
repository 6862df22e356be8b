#include "archive/deflate64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace vl::archive::deflate64 {
namespace {

constexpr std::size_t kWindow = 65536;        // history a distance may reach back into
constexpr std::size_t kMaxMatch = 3 + 65535;  // Deflate64's longest match (code 285)
constexpr std::size_t kChunk = 1 << 20;       // decoded bytes handed to write at a time
constexpr std::size_t kOutCap = kWindow + kChunk + kMaxMatch + 16;
constexpr std::size_t kInCap = 256 * 1024;
constexpr unsigned kMaxBits = 15;
constexpr unsigned kFastBits = 10;
// Zero bytes fed after the end of the input so the bit reader can look ahead; more than this
// many, or consuming any of them, means the stream was cut short.
constexpr unsigned kMaxOverrun = 16;

constexpr std::array<std::uint16_t, 29> kLenBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 32> kDistBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Damage found in the stream; thrown inside the decoder only and turned into a Status.
struct Damage {
  std::string text;
};

// A canonical Huffman code: a table indexed by the next kFastBits input bits for short codes,
// and the counts and sorted symbols for decoding longer ones bit by bit.
struct Huffman {
  std::array<std::uint16_t, 1 << kFastBits> fast{};  // (symbol << 4) | length, 0 = slow path
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 320> symbol{};

  // Builds the code from per-symbol lengths (0 = unused). Incomplete codes are accepted (a
  // code that is never assigned fails when met); over-subscribed ones are not.
  void build(const std::uint8_t* lengths, unsigned n) {
    count.fill(0);
    for (unsigned s = 0; s < n; ++s) count[lengths[s]]++;
    count[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= count[len];
      if (left < 0) throw Damage{"invalid code lengths (over-subscribed)"};
    }
    std::array<std::uint16_t, kMaxBits + 2> offs{};
    for (unsigned len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
    for (unsigned s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    // Canonical codes, assigned in order of length then symbol, stored bit-reversed because
    // the stream sends Huffman codes most significant bit first.
    fast.fill(0);
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len) {
      for (unsigned i = 0; i < count[len]; ++i, ++index, ++code) {
        unsigned rev = 0;
        for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
        const auto entry = static_cast<std::uint16_t>((symbol[index] << 4) | len);
        for (unsigned fill = rev; fill < (1u << kFastBits); fill += 1u << len) fast[fill] = entry;
      }
      code <<= 1;
    }
  }
};

class Inflater {
 public:
  Inflater(Variant variant, const ReadFn& read, const WriteFn& write)
      : d64_(variant == Variant::Deflate64),
        read_(read),
        write_(write),
        in_(std::make_unique_for_overwrite<std::uint8_t[]>(kInCap)),
        out_(std::make_unique_for_overwrite<std::uint8_t[]>(kOutCap)) {}

  void run() {
    bool last = false;
    while (!last) {
      refill();
      last = take(1) != 0;
      const unsigned type = take(2);
      if (type == 0) {
        stored_block();
      } else if (type == 1) {
        fixed_block();
      } else if (type == 2) {
        dynamic_block();
      } else {
        throw Damage{"invalid block type"};
      }
      check_overrun();
    }
    flush();
  }

 private:
  // ---- input bits ------------------------------------------------------------------------

  // Tops the bit buffer up to at least 56 bits. Bits above bitcnt_ are always either zero or
  // the stream's true next bits, so or-ing a whole word in is safe.
  void refill() {
    while (bitcnt_ <= 56) {
      if (in_end_ - in_pos_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in_.get() + in_pos_, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        bitbuf_ |= word << bitcnt_;
        const unsigned bytes = (63 - bitcnt_) >> 3;
        in_pos_ += bytes;
        bitcnt_ += bytes * 8;
        return;
      }
      if (in_pos_ < in_end_) {
        bitbuf_ |= static_cast<std::uint64_t>(in_[in_pos_++]) << bitcnt_;
        bitcnt_ += 8;
        continue;
      }
      if (fetch()) continue;
      if (++overrun_ > kMaxOverrun) throw Damage{"unexpected end of data"};
      bitcnt_ += 8;  // zero bits past the end
    }
  }

  // Reads the next piece of input; false at its end.
  bool fetch() {
    if (eof_) return false;
    auto got = read_(in_.get(), kInCap);
    if (!got) throw Failed{got.error()};
    in_pos_ = 0;
    in_end_ = *got;
    if (in_end_ == 0) eof_ = true;
    return in_end_ != 0;
  }

  // Consuming any of the zero bits fed past the end means the stream was truncated.
  void check_overrun() const {
    if (overrun_ * 8 > bitcnt_) throw Damage{"unexpected end of data"};
  }

  unsigned take(unsigned n) {
    const auto v = static_cast<unsigned>(bitbuf_ & ((std::uint64_t{1} << n) - 1));
    bitbuf_ >>= n;
    bitcnt_ -= n;
    return v;
  }

  unsigned decode(const Huffman& h) {
    const std::uint16_t entry = h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
    if (entry != 0) {
      const unsigned len = entry & 15u;
      bitbuf_ >>= len;
      bitcnt_ -= len;
      return entry >> 4;
    }
    // A code longer than the fast table, or one that was never assigned.
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((bitbuf_ >> (len - 1)) & 1u);
      const int n = h.count[len];
      if (code - n < first) {
        bitbuf_ >>= len;
        bitcnt_ -= len;
        return h.symbol[index + (code - first)];
      }
      index += n;
      first += n;
      first <<= 1;
      code <<= 1;
    }
    throw Damage{"invalid code"};
  }

  // ---- output ----------------------------------------------------------------------------

  void flush() {
    if (pos_ > flushed_) {
      if (auto st = write_(out_.get() + flushed_, pos_ - flushed_); !st) throw Failed{st.error()};
      flushed_ = pos_;
    }
  }

  // Hands the decoded bytes on and keeps only the last window as history.
  void slide() {
    flush();
    std::memmove(out_.get(), out_.get() + pos_ - kWindow, kWindow);
    pos_ = kWindow;
    flushed_ = kWindow;
  }

  // ---- blocks ----------------------------------------------------------------------------

  void stored_block() {
    take(bitcnt_ & 7u);  // to the next byte boundary
    refill();
    const unsigned len = take(16);
    const unsigned nlen = take(16);
    if (len != (~nlen & 0xffffu)) throw Damage{"invalid stored block lengths"};
    check_overrun();
    if (pos_ + len > kWindow + kChunk) slide();
    std::size_t left = len;
    // Whole bytes still in the bit buffer come first, then straight from the input.
    while (left > 0 && bitcnt_ >= 8) {
      if (overrun_ * 8 + 8 > bitcnt_ && overrun_ > 0) throw Damage{"unexpected end of data"};
      out_[pos_++] = static_cast<std::uint8_t>(take(8));
      --left;
    }
    if (left > 0) {
      bitbuf_ = 0;  // nothing unconsumed is left in it; stale look-ahead bits are dropped
      bitcnt_ = 0;
    }
    while (left > 0) {
      if (in_pos_ == in_end_ && !fetch()) throw Damage{"unexpected end of data"};
      const std::size_t n = std::min(left, in_end_ - in_pos_);
      std::memcpy(out_.get() + pos_, in_.get() + in_pos_, n);
      pos_ += n;
      in_pos_ += n;
      left -= n;
    }
  }

  void fixed_block() {
    if (!fixed_ready_) {
      std::array<std::uint8_t, 320> lengths{};
      for (unsigned s = 0; s < 144; ++s) lengths[s] = 8;
      for (unsigned s = 144; s < 256; ++s) lengths[s] = 9;
      for (unsigned s = 256; s < 280; ++s) lengths[s] = 7;
      for (unsigned s = 280; s < 288; ++s) lengths[s] = 8;
      fixed_lit_.build(lengths.data(), 288);
      lengths.fill(5);
      fixed_dist_.build(lengths.data(), 32);
      fixed_ready_ = true;
    }
    codes(fixed_lit_, fixed_dist_);
  }

  void dynamic_block() {
    refill();
    const unsigned nlit = take(5) + 257;
    const unsigned ndist = take(5) + 1;
    const unsigned ncode = take(4) + 4;
    if (nlit > 286 || (!d64_ && ndist > 30)) throw Damage{"too many length or distance symbols"};
    std::array<std::uint8_t, 19> cl{};
    for (unsigned i = 0; i < ncode; ++i) {
      refill();
      cl[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
    }
    Huffman clcode;
    clcode.build(cl.data(), 19);

    std::array<std::uint8_t, 320> lengths{};
    unsigned i = 0;
    while (i < nlit + ndist) {
      refill();
      const unsigned sym = decode(clcode);
      if (sym < 16) {
        lengths[i++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      unsigned repeat = 0;
      std::uint8_t value = 0;
      if (sym == 16) {
        if (i == 0) throw Damage{"invalid bit length repeat"};
        value = lengths[i - 1];
        repeat = 3 + take(2);
      } else if (sym == 17) {
        repeat = 3 + take(3);
      } else {
        repeat = 11 + take(7);
      }
      if (i + repeat > nlit + ndist) throw Damage{"invalid bit length repeat"};
      while (repeat-- > 0) lengths[i++] = value;
    }
    check_overrun();
    if (lengths[256] == 0) throw Damage{"missing end-of-block code"};
    lit_.build(lengths.data(), nlit);
    dist_.build(lengths.data() + nlit, ndist);
    codes(lit_, dist_);
  }

  // Decodes literals and matches until the end-of-block code.
  void codes(const Huffman& lit, const Huffman& dist) {
    const unsigned max_dist_sym = d64_ ? 32 : 30;
    for (;;) {
      if (pos_ >= kWindow + kChunk) slide();
      refill();
      unsigned sym = decode(lit);
      if (sym < 256) {
        out_[pos_++] = static_cast<std::uint8_t>(sym);
        // A second literal while the buffer certainly holds enough bits for it.
        if (bitcnt_ >= kMaxBits) {
          sym = decode(lit);
          if (sym < 256) {
            out_[pos_++] = static_cast<std::uint8_t>(sym);
            continue;
          }
          refill();
        } else {
          continue;
        }
      }
      if (sym == 256) return;
      sym -= 257;
      if (sym >= 29) throw Damage{"invalid literal/length code"};
      std::size_t len;
      if (d64_ && sym == 28) {
        len = 3 + take(16);
      } else {
        len = kLenBase[sym] + take(kLenExtra[sym]);
      }
      if (bitcnt_ < kMaxBits) refill();
      const unsigned dsym = decode(dist);
      if (dsym >= max_dist_sym) throw Damage{"invalid distance code"};
      if (bitcnt_ < 14) refill();
      const std::size_t d = kDistBase[dsym] + take(kDistExtra[dsym]);
      if (d > pos_) throw Damage{"invalid distance too far back"};
      copy_match(d, len);
    }
  }

  void copy_match(std::size_t d, std::size_t len) {
    std::uint8_t* dst = out_.get() + pos_;
    const std::uint8_t* src = dst - d;
    pos_ += len;
    if (d >= 8) {
      // Eight bytes at a time; each piece reads only bytes written before it, and the buffer
      // has room for the overshoot past the match's end.
      for (std::size_t done = 0; done < len; done += 8) std::memcpy(dst + done, src + done, 8);
    } else {
      for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
    }
  }

  struct Failed {
    std::string text;
  };

 public:
  static Status guarded(Inflater& f) {
    try {
      f.run();
      return {};
    } catch (const Damage& d) {
      return fail(d.text);
    } catch (const Failed& e) {
      return fail(e.text);
    }
  }

 private:
  const bool d64_;
  const ReadFn& read_;
  const WriteFn& write_;

  std::unique_ptr<std::uint8_t[]> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  bool eof_ = false;
  unsigned overrun_ = 0;
  std::uint64_t bitbuf_ = 0;
  unsigned bitcnt_ = 0;

  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t pos_ = 0;
  std::size_t flushed_ = 0;

  bool fixed_ready_ = false;
  Huffman fixed_lit_, fixed_dist_, lit_, dist_;
};

}  // namespace

Status inflate(Variant variant, const ReadFn& read, const WriteFn& write) {
  auto inflater = std::make_unique<Inflater>(variant, read, write);
  return Inflater::guarded(*inflater);
}

}  // namespace vl::archive::deflate64
