// Inflate for ZIP entries of method 9 ("Deflate64", the enhanced deflate that large archives
// made by the Windows shell use), which neither zlib nor libarchive decodes. It is Deflate with
// a 64 KiB window: length code 285 means base 3 with 16 extra bits (up to 65538 bytes), and the
// distance codes 30 and 31 (bases 32769 and 49153, 14 extra bits each) are valid. The same
// decoder also reads plain Deflate, which lets the tests check it against zlib.
//
// It streams: compressed bytes are pulled through `read` and decoded bytes pushed through
// `write` in pieces of up to about 1 MiB, so memory stays near 1.2 MiB whatever the entry size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "util/result.h"

namespace vl::archive::deflate64 {

enum class Variant { Deflate, Deflate64 };

// Fills buf with up to cap compressed bytes and answers how many; 0 means the input has ended.
using ReadFn = std::function<Result<std::size_t>(std::uint8_t* buf, std::size_t cap)>;
// Takes the next decoded bytes; a failure stops the decoding and is answered unchanged.
using WriteFn = std::function<Status(const std::uint8_t* data, std::size_t len)>;

// Decodes one raw stream (no zlib or gzip wrapper) up to and including its final block; input
// after the final block is left unread. Fails with a short description of the damage ("invalid
// block type", "invalid distance too far back", "unexpected end of data", ...), or with the
// text of a failed read or write.
Status inflate(Variant variant, const ReadFn& read, const WriteFn& write);

}  // namespace vl::archive::deflate64
