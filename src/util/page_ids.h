// Ids as the page can hold them. The page keeps numbers as doubles, exact only up to 2^53 - 1:
// an id beyond that would arrive rounded and could name another player, message or account, so
// nothing with such an id is sent to the page (a list leaves the record out, a single answer
// fails with a text).
#pragma once

#include <cstdint>

namespace vl {

// The largest magnitude the page holds exactly.
inline constexpr std::int64_t kPageSafeIdMax = (std::int64_t{1} << 53) - 1;

inline constexpr bool page_safe_id(std::int64_t id) { return id >= -kPageSafeIdMax && id <= kPageSafeIdMax; }

}  // namespace vl
