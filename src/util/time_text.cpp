/*
 * Splits a time into whole days and seconds of the day, turns the days into a calendar date and
 * formats both. The public functions all end in rfc3339_from_parts, which holds the range checks.
 */
#include "util/time_text.h"

#include <fmt/format.h>

namespace vl {

namespace {
constexpr std::int64_t kMinSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01, so that a leap day falls at the end of the counted year.
  z += 719468;
  // Division truncates toward zero, so a negative z is shifted first to round down to its 400-year
  // era of 146097 days.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For 1970-01-01 doy is 306, so mp is 10, d is 1, m is 1, and the
  // year steps from 1969 to 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Rounds down for times before 1970: second -1 becomes day -1 with 86399 seconds left, 23:59:59.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
}  // namespace

std::optional<std::string> rfc3339_from_parts(std::int64_t unix_seconds, std::uint32_t nanos) {
  if (unix_seconds < kMinSeconds || unix_seconds > kMaxSeconds || nanos >= 1'000'000'000u) return std::nullopt;
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const std::int64_t secs = unix_seconds - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, m, d, secs / 3600, (secs / 60) % 60, secs % 60);
  if (nanos != 0) {
    // Padding to nine digits keeps the place value: 1500000 ns becomes "001500000", then "0015".
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  out += "Z";
  return out;
}

std::optional<std::string> time_to_rfc3339(std::chrono::system_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const std::int64_t secs = floor_div(ns, 1'000'000'000);
  const auto nanos = static_cast<std::uint32_t>(ns - secs * 1'000'000'000);
  return rfc3339_from_parts(secs, nanos);
}

std::string now_rfc3339() { return time_to_rfc3339(std::chrono::system_clock::now()).value_or("1970-01-01T00:00:00Z"); }

std::optional<std::string> unix_to_rfc3339(std::int64_t seconds) { return rfc3339_from_parts(seconds, 0); }

}  // namespace vl
