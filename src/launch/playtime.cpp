/*
 * Keeps the playtime total in the launcher settings. The apply_ functions are pure rules on a
 * settings record, and the public functions run each of them inside one settings update. A start
 * opens a session, heartbeats move its last known moment, and finalizing credits the time and
 * closes it. A session that was never finalized is credited by the next start or by the recovery.
 */
#include "launch/playtime.h"

#include <chrono>
#include <limits>

#include "util/time_text.h"

namespace vl::launch {

const json::Record<PlaytimeStats>& PlaytimeStats::record() {
  static const json::Record<PlaytimeStats> r("PlaytimeStats",
                                             {json::field("total_seconds", &PlaytimeStats::total_seconds),
                                              json::field("last_played_at", &PlaytimeStats::last_played_at)});
  return r;
}

std::int64_t now_unix_seconds() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

namespace {
// end - start, saturating at the signed limits; only a positive span is credited, and the
// total saturates at its maximum instead of wrapping.
void credit(settings::LauncherSettings& s, std::int64_t start, std::int64_t end) {
  std::int64_t span = 0;
  // On overflow span holds a wrapped value, so the sign comes from comparing the ends: end at the
  // maximum and start -1 gives the maximum. Normally start 1000 and end 1090 add 90 seconds.
  if (__builtin_sub_overflow(end, start, &span)) {
    span = end > start ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  if (span <= 0) return;
  std::uint64_t total = 0;
  if (__builtin_add_overflow(s.total_playtime_seconds, static_cast<std::uint64_t>(span), &total)) {
    total = std::numeric_limits<std::uint64_t>::max();
  }
  s.total_playtime_seconds = total;
}

PlaytimeStats stats_of(const settings::LauncherSettings& s) { return {s.total_playtime_seconds, s.last_played_at}; }

Status run_change(const std::function<void(settings::LauncherSettings&)>& change) {
  auto r = settings::update_settings(change);
  if (!r) return fail(r.error().text());
  return {};
}
}  // namespace

// A leftover session counts up to its heartbeat, not up to now: started 1000, heartbeat 1060, now
// 5000 credits 60, then a new session opens at 5000. The heartbeat starts equal to the start, so a
// session cut off before its first beat credits nothing.
void apply_start(settings::LauncherSettings& s, std::int64_t now) {
  if (s.active_play_started_at && s.active_play_heartbeat_at) {
    credit(s, *s.active_play_started_at, *s.active_play_heartbeat_at);
    s.last_played_at = unix_to_rfc3339(*s.active_play_heartbeat_at);
  }
  s.active_play_started_at = now;
  s.active_play_heartbeat_at = now;
}

// Without an open session a beat changes nothing. The max keeps the heartbeat from moving back
// with the clock: at 1060, a beat at 1030 leaves 1060.
void apply_heartbeat(settings::LauncherSettings& s, std::int64_t now) {
  if (!s.active_play_started_at) return;
  s.active_play_heartbeat_at = s.active_play_heartbeat_at ? std::max(*s.active_play_heartbeat_at, now) : now;
}

// Credits up to now rather than to the last heartbeat, since the end is known here. If the clock
// went back, nothing is added, yet last_played_at still becomes now.
void apply_finalize(settings::LauncherSettings& s, std::int64_t now) {
  if (s.active_play_started_at) {
    credit(s, *s.active_play_started_at, now);
    s.last_played_at = unix_to_rfc3339(now);
  }
  s.active_play_started_at.reset();
  s.active_play_heartbeat_at.reset();
}

void apply_recover(settings::LauncherSettings& s) {
  if (s.active_play_started_at && s.active_play_heartbeat_at) {
    credit(s, *s.active_play_started_at, *s.active_play_heartbeat_at);
    s.last_played_at = unix_to_rfc3339(*s.active_play_heartbeat_at);
  }
  s.active_play_started_at.reset();
  s.active_play_heartbeat_at.reset();
}

Status start_playtime_tracking(std::int64_t now) {
  return run_change([now](settings::LauncherSettings& s) { apply_start(s, now); });
}

Status record_playtime_heartbeat(std::int64_t now) {
  return run_change([now](settings::LauncherSettings& s) { apply_heartbeat(s, now); });
}

// The stats come from the record the update returns, so they match what this change produced
// without a second read.
Result<PlaytimeStats> finalize_playtime(std::int64_t now) {
  auto r = settings::update_settings([now](settings::LauncherSettings& s) { apply_finalize(s, now); });
  if (!r) return fail(r.error().text());
  return stats_of(*r);
}

Status recover_stale_playtime_session() { return run_change(apply_recover); }

PlaytimeStats get_playtime_stats() { return stats_of(settings::load_settings()); }

}  // namespace vl::launch
