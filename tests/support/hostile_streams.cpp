#include "hostile_streams.h"

#include <lzma.h>
#include <zstd.h>

#include <cstdlib>
#include <stdexcept>

namespace vl::test {

std::string zstd_with_window(std::string_view data, unsigned window_log, unsigned eighths) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  if (ctx == nullptr) throw std::runtime_error("ZSTD_createCCtx");
  // No content size: the header then carries a window descriptor (byte 5) instead.
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, 20);
  std::string out(ZSTD_compressBound(data.size()) + 32, '\0');
  const size_t n = ZSTD_compress2(ctx, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(ctx);
  if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress2");
  out.resize(n);
  // Frame header descriptor without the single-segment flag, content size or dictionary id.
  if (out.size() < 6 || (static_cast<unsigned char>(out[4]) & 0xE3) != 0) {
    throw std::runtime_error("unexpected Zstandard frame header");
  }
  if (window_log < 10 || window_log > 41 || eighths > 7) throw std::runtime_error("window not expressible");
  out[5] = static_cast<char>(((window_log - 10) << 3) | eighths);
  return out;
}

std::string xz_with_dictionary(std::string_view data, std::uint32_t dictionary) {
  std::string out(data.size() + data.size() / 2 + 4096, '\0');
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                              data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_easy_buffer_encode");
  }
  out.resize(pos);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  lzma_stream_flags flags{};
  if (lzma_stream_header_decode(&flags, p) != LZMA_OK) throw std::runtime_error("xz stream header");
  std::uint8_t* header = p + LZMA_STREAM_HEADER_SIZE;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 1;
  block.check = flags.check;
  block.header_size = lzma_block_header_size_decode(header[0]);
  block.filters = filters;
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) throw std::runtime_error("xz block header");
  const std::uint32_t size = block.header_size;
  static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = dictionary;
  // The same header again with the new dictionary (one property byte either way, so its size
  // and everything after it stay where they are); its CRC-32 is written anew.
  if (lzma_block_header_size(&block) != LZMA_OK || block.header_size != size ||
      lzma_block_header_encode(&block, header) != LZMA_OK) {
    throw std::runtime_error("xz block header encode");
  }
  for (std::size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) std::free(filters[i].options);
  return out;
}

}  // namespace vl::test
