// Byte counts as a player reads them in a message ("3.2 GiB", "512 bytes").
#pragma once

#include <cstdint>
#include <string>

namespace vl {

// Below 1 KiB the exact count ("1 byte", "512 bytes"); above it one decimal and the binary
// unit, rounded down so a size never reads as more than it is ("1.5 KiB", "2.0 GiB").
std::string human_size(std::uint64_t bytes);

}  // namespace vl
