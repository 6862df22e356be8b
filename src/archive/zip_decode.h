// Decoding the data of one ZIP entry by its method, streaming: compressed bytes are read with
// pread a piece at a time and decoded bytes handed to a sink, so no entry is ever held whole
// in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/zip.h"
#include "util/result.h"

namespace vl::archive::zipdecode {

// The compressed bytes of one entry: size bytes at offset of the archive file.
class EntrySource {
 public:
  EntrySource(int fd, std::uint64_t offset, std::uint64_t size, std::uint8_t* buf, std::size_t cap)
      : fd_(fd), offset_(offset), left_(size), buf_(buf), cap_(cap) {}

  struct Piece {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;  // 0: the entry's data has ended
  };
  // The next piece. A failed read is kept in error() and answered as the end of the data.
  Piece next();
  std::uint64_t left() const { return left_; }
  int fd() const { return fd_; }
  std::uint64_t offset() const { return offset_; }
  // The OS error text of a failed read, else empty.
  const std::string& error() const { return error_; }

 private:
  int fd_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::uint8_t* buf_;
  std::size_t cap_;
  std::string error_;
};

// Takes decoded bytes; a failure (a failed write, a cancelled run, more bytes than declared)
// stops the decoding.
using Sink = std::function<Status(const std::uint8_t* data, std::size_t len)>;

// Whether the method is one this reader decodes.
bool supported(std::uint16_t method);

// What decoding one entry takes, read from the header at the start of its data before any of
// it is decoded: the Zstandard frame's window, the XZ block's and LZMA's dictionary, the PPMd
// model size; a fixed bound for the methods whose memory does not depend on the data.
struct DecoderNeed {
  std::uint64_t memory = 0;  // bytes the decoder allocates, the caller's buffers not counted
  // The largest Zstandard window decoding may use (the first frame's); 0 for other methods.
  std::uint64_t zstd_window = 0;
  std::string what;  // for messages: "Zstandard window of 2.0 GiB"
};
// Reads the header at data_offset of the archive file. A header that cannot be read (damaged
// or too short) gets a default bound; decoding then fails on the damage itself.
DecoderNeed decoder_need(const ZipEntry& entry, int fd, std::uint64_t data_offset);

// Decodes the entry's data from src into sink, using out (cap bytes) as the output buffer,
// never letting the decoder take more than need says (a later Zstandard frame or XZ block
// asking for more fails the entry). Fails with what was found damaged, for example "Corrupt
// Deflate data (invalid distance too far back)"; when the sink or a read failed, with whatever
// text (the caller prefers the sink's and source's own errors).
Status decode(const ZipEntry& entry, const DecoderNeed& need, EntrySource& src, const Sink& sink, std::uint8_t* out,
              std::size_t cap);

}  // namespace vl::archive::zipdecode
