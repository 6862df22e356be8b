// Playtime bookkeeping. A session is open while active_play_started_at is set; the watcher of a
// running game moves its heartbeat every 30 s, and the end of the game credits it to the total.
// A session left open by a launcher that was closed or killed is credited up to its last
// heartbeat, never further, by the next start.
//
// Every rule runs inside one settings change (read, change, write under the settings lock) and
// takes "now" from its caller; the rules never read the clock themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::launch {

struct PlaytimeStats {
  std::uint64_t total_seconds = 0;
  std::optional<std::string> last_played_at;

  static const json::Record<PlaytimeStats>& record();
  bool operator==(const PlaytimeStats&) const = default;
};

// The current Unix time in whole seconds; 0 for a clock set before 1970.
std::int64_t now_unix_seconds();

// The rules on a record, without any file work (the functions below wrap them in a change).
void apply_start(settings::LauncherSettings& s, std::int64_t now);
void apply_heartbeat(settings::LauncherSettings& s, std::int64_t now);
void apply_finalize(settings::LauncherSettings& s, std::int64_t now);
void apply_recover(settings::LauncherSettings& s);

// Each answers the settings error's text on failure.
Status start_playtime_tracking(std::int64_t now);
Status record_playtime_heartbeat(std::int64_t now);
Result<PlaytimeStats> finalize_playtime(std::int64_t now);
Status recover_stale_playtime_session();

// From a plain read of the settings: never fails (0 and null for a missing or unreadable file).
PlaytimeStats get_playtime_stats();

}  // namespace vl::launch
