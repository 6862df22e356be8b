// Compressed streams whose headers ask a decoder for a large window or dictionary, as a release
// packed with a long window carries them, or a hostile archive does to make the installer take
// gigabytes: the data is compressed small and the header then states the window, which a
// decoder must honour whatever the data uses. Both decode to the data given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vl::test {

// One Zstandard frame of data whose header declares a window of 2^window_log * (1 + eighths/8)
// bytes and no content size (as a streaming compressor with --long writes it).
std::string zstd_with_window(std::string_view data, unsigned window_log, unsigned eighths = 0);

// An XZ stream of data in one LZMA2 block whose header declares the given dictionary size (a
// size that LZMA2 can state: 2^n or 3 * 2^n).
std::string xz_with_dictionary(std::string_view data, std::uint32_t dictionary);

}  // namespace vl::test
