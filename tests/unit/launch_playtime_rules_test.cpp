/*
 * Checks how play time is credited to a settings record as a session is started, kept alive, ended
 * or recovered. The session is the pair of start and heartbeat times in the record, and each rule
 * changes that record in place. Times are passed in as seconds since 1970, so no test depends on
 * the clock. A session left open is credited up to its last heartbeat, a finalized one up to the
 * time given.
 */
#include <gtest/gtest.h>

#include <limits>

#include "launch/playtime.h"

using namespace vl;
using namespace vl::launch;
using settings::LauncherSettings;

namespace {
LauncherSettings session(std::optional<std::int64_t> started, std::optional<std::int64_t> heartbeat,
                         std::uint64_t total = 0) {
  LauncherSettings s;
  s.active_play_started_at = started;
  s.active_play_heartbeat_at = heartbeat;
  s.total_playtime_seconds = total;
  // A fixed old date, so that a test can tell an untouched value from a rewritten one.
  s.last_played_at = "2020-01-01T00:00:00Z";
  return s;
}
}  // namespace

TEST(PlaytimeRules, RecoveryCreditsUpToTheLastHeartbeatOnly) {
  auto s = session(100, 700);
  apply_recover(s);
  // 700 - 100 = 600 seconds; the last played time is the heartbeat, 700 seconds or 11:40 after
  // midnight.
  EXPECT_EQ(s.total_playtime_seconds, 600u);
  EXPECT_EQ(s.last_played_at, "1970-01-01T00:11:40Z");
  EXPECT_FALSE(s.active_play_started_at);
  EXPECT_FALSE(s.active_play_heartbeat_at);

  auto only_heartbeat = session(std::nullopt, 700);
  apply_recover(only_heartbeat);
  // Without a start there is no span to measure, so the stray heartbeat is only cleared.
  EXPECT_EQ(only_heartbeat.total_playtime_seconds, 0u);
  EXPECT_EQ(only_heartbeat.last_played_at, "2020-01-01T00:00:00Z");
  EXPECT_FALSE(only_heartbeat.active_play_heartbeat_at);
}

TEST(PlaytimeRules, StartCreditsALeftOpenSessionAndOpensANewOne) {
  auto s = session(10, 40, 5);
  apply_start(s, 1000);
  // 5 + (40 - 10) = 35. The last played time is the old session's end at 40, not the new start at
  // 1000.
  EXPECT_EQ(s.total_playtime_seconds, 35u);
  EXPECT_EQ(s.last_played_at, "1970-01-01T00:00:40Z");
  EXPECT_EQ(s.active_play_started_at, 1000);
  EXPECT_EQ(s.active_play_heartbeat_at, 1000);

  auto backwards = session(50, 40, 5);  // ended before it began: nothing credited, time still set
  apply_start(backwards, 60);
  EXPECT_EQ(backwards.total_playtime_seconds, 5u);
  EXPECT_EQ(backwards.last_played_at, "1970-01-01T00:00:40Z");
}

TEST(PlaytimeRules, HeartbeatNeverMovesBackAndNeedsAnOpenSession) {
  auto s = session(100, 500);
  apply_heartbeat(s, 400);
  EXPECT_EQ(s.active_play_heartbeat_at, 500);
  apply_heartbeat(s, 900);
  EXPECT_EQ(s.active_play_heartbeat_at, 900);
  auto no_heartbeat = session(100, std::nullopt);
  apply_heartbeat(no_heartbeat, 300);
  EXPECT_EQ(no_heartbeat.active_play_heartbeat_at, 300);
  auto closed = session(std::nullopt, std::nullopt);
  apply_heartbeat(closed, 300);
  // Comparing the whole record shows that a late heartbeat neither opens a session nor changes
  // another field.
  EXPECT_EQ(closed, session(std::nullopt, std::nullopt));
}

TEST(PlaytimeRules, FinalizeCreditsToNowAndSaturates) {
  auto s = session(100, 150, 1);
  apply_finalize(s, 400);  // ignores the heartbeat
  // 1 + (400 - 100) = 301; counting to the heartbeat at 150 would give 51.
  EXPECT_EQ(s.total_playtime_seconds, 301u);
  EXPECT_EQ(s.last_played_at, "1970-01-01T00:06:40Z");
  EXPECT_FALSE(s.active_play_started_at);

  auto none = session(std::nullopt, 5, 7);
  apply_finalize(none, 400);
  EXPECT_EQ(none.total_playtime_seconds, 7u);
  EXPECT_EQ(none.last_played_at, "2020-01-01T00:00:00Z");
  EXPECT_FALSE(none.active_play_heartbeat_at);

  const auto max = std::numeric_limits<std::uint64_t>::max();
  auto full = session(0, 0, max);
  apply_finalize(full, 10);
  // Adding 10 seconds to the full counter would otherwise wrap round to 9.
  EXPECT_EQ(full.total_playtime_seconds, max);

  // A span beyond the signed range saturates instead of wrapping to a negative credit.
  auto huge = session(std::numeric_limits<std::int64_t>::min(), 0, 0);
  apply_finalize(huge, std::numeric_limits<std::int64_t>::max());
  // The true span is 2^64 - 1 seconds, which a signed 64-bit value cannot hold, so the credit
  // stops at 2^63 - 1.
  EXPECT_EQ(huge.total_playtime_seconds, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(huge.last_played_at);  // the year is past 9999: written as null
}
