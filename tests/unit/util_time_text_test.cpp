/*
 * Checks the RFC 3339 text in UTC made from Unix seconds, clock times and pairs of seconds and
 * nanoseconds, then the layout of the current time.
 */
#include "util/time_text.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vl;
using namespace std::chrono;

TEST(Rfc3339, UnixSecondsTable) {
  struct Case {
    std::int64_t secs;
    // Empty when the year falls outside 0000 to 9999, which four digits cannot hold.
    std::optional<std::string> want;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-86401, "1969-12-30T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // leap day of a year divisible by 400
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
      {1709164800, "2024-02-29T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, std::nullopt},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {-62167219201, std::nullopt},
      {INT64_MIN, std::nullopt},
      {INT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unix_to_rfc3339(c.secs), c.want) << c.secs;
  }
}

// -500 ms must split into second -1 plus 500,000,000 ns, giving 23:59:59.5; truncating toward zero
// would leave second 0 and a negative fraction.
TEST(Rfc3339, FractionsAreTrimmedAndNegativeTimesCountDownwards) {
  auto at = [](std::int64_t ms) { return time_to_rfc3339(system_clock::time_point(milliseconds(ms))); };
  EXPECT_EQ(at(1000), "1970-01-01T00:00:01Z");
  EXPECT_EQ(at(1500), "1970-01-01T00:00:01.5Z");
  EXPECT_EQ(at(1123), "1970-01-01T00:00:01.123Z");
  EXPECT_EQ(at(-500), "1969-12-31T23:59:59.5Z");  // half a second before the epoch
  EXPECT_EQ(at(-1), "1969-12-31T23:59:59.999Z");
  // The second argument counts nanoseconds: leading zeros stay and trailing ones go, so 120000000
  // becomes .12.
  EXPECT_EQ(rfc3339_from_parts(0, 1), "1970-01-01T00:00:00.000000001Z");
  EXPECT_EQ(rfc3339_from_parts(0, 120000000), "1970-01-01T00:00:00.12Z");
  EXPECT_EQ(rfc3339_from_parts(253402300799, 999999999), "9999-12-31T23:59:59.999999999Z");
}

TEST(Rfc3339, NowHasTheLayout) {
  std::string now = now_rfc3339();
  // 20 is the length without a fraction; stopping here on a shorter string keeps the indexing
  // below in range.
  ASSERT_GE(now.size(), 20u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now.back(), 'Z');
}
