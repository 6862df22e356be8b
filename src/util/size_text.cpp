#include "util/size_text.h"

#include <array>

namespace vl {

std::string human_size(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static constexpr std::array<const char*, 6> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1024;
  while (unit + 1 < kUnits.size() && bytes / scale >= 1024) {
    scale *= 1024;
    ++unit;
  }
  const std::uint64_t whole = bytes / scale;
  // The remainder is below scale <= 2^60, so ten times it still fits in 64 bits.
  const std::uint64_t tenth = (bytes % scale) * 10 / scale;
  return std::to_string(whole) + "." + std::to_string(tenth) + " " + kUnits[unit];
}

}  // namespace vl
