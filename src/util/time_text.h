// Points in time as RFC 3339 text in UTC ("2025-03-01T12:00:00Z"), as records and the backend
// store them. None of these fails: a time that cannot be written gives none (or the epoch).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vl {

// The current UTC time as RFC 3339 text; "1970-01-01T00:00:00Z" when it cannot be written.
std::string now_rfc3339();
// A point in time as RFC 3339 text (fraction only when not zero, trailing zeros dropped);
// none outside the years 0000 to 9999.
std::optional<std::string> time_to_rfc3339(std::chrono::system_clock::time_point t);
std::optional<std::string> rfc3339_from_parts(std::int64_t unix_seconds, std::uint32_t nanos);
// Unix seconds as RFC 3339 text without a fraction; none outside 0000-01-01 to 9999-12-31.
std::optional<std::string> unix_to_rfc3339(std::int64_t seconds);

}  // namespace vl
