/*
 * Maps the settings records to JSON and moves them to and from disk in layers. read loads the
 * bytes and passes them to parse_launcher_settings, write serialises a record and replaces the
 * file, and update_settings joins the two under one mutex. Failures travel up as Io or Json
 * errors; load_settings is the one place that turns them into defaults.
 */
#include "settings/settings.h"

#include <mutex>

#include "settings/data_dir.h"
#include "util/fs.h"
#include "util/log.h"

namespace vl::settings {

// Decoding and encoding both go through this table. A member of the struct without a line here
// would come back as its default on each read and be missing from the file after the next write.
const json::Record<LauncherSettings>& LauncherSettings::record() {
  using S = LauncherSettings;
  static const json::Record<S> r{"LauncherSettings",
                                 {
                                     json::field("dev_mode_unlocked", &S::dev_mode_unlocked),
                                     json::field("branch", &S::branch),
                                     json::field("notifications_enabled", &S::notifications_enabled),
                                     json::field("launch_at_login", &S::launch_at_login),
                                     json::field("first_run_prompted", &S::first_run_prompted),
                                     json::field("last_seen_push_id", &S::last_seen_push_id),
                                     json::field("last_acked_push_id", &S::last_acked_push_id),
                                     json::field("cleared_push_floor_id", &S::cleared_push_floor_id),
                                     json::field("close_to_tray", &S::close_to_tray),
                                     json::field("muted_categories", &S::muted_categories),
                                     json::field("total_playtime_seconds", &S::total_playtime_seconds),
                                     json::field("last_played_at", &S::last_played_at),
                                     json::field("active_play_started_at", &S::active_play_started_at),
                                     json::field("active_play_heartbeat_at", &S::active_play_heartbeat_at),
                                     json::field("pending_chat_peer_id", &S::pending_chat_peer_id),
                                     json::field("pending_chat_peer_at", &S::pending_chat_peer_at),
                                     json::field("telemetry_install_id", &S::telemetry_install_id),
                                 }};
  return r;
}

// Uses the same keys as the file for the settings it shares with it; a setting added to the record
// above reaches this answer only when it is listed here too.
const json::Record<NotificationSettings>& NotificationSettings::record() {
  using N = NotificationSettings;
  static const json::Record<N> r{"NotificationSettings",
                                 {
                                     json::field("notifications_enabled", &N::notifications_enabled),
                                     json::field("launch_at_login", &N::launch_at_login),
                                     json::field("close_to_tray", &N::close_to_tray),
                                     json::field("muted_categories", &N::muted_categories),
                                     json::field("last_acked_push_id", &N::last_acked_push_id),
                                     json::field("cleared_push_floor_id", &N::cleared_push_floor_id),
                                 }};
  return r;
}

namespace {
SettingsError io_error(std::string detail) { return {SettingsError::Kind::Io, std::move(detail)}; }
SettingsError json_error(std::string detail) { return {SettingsError::Kind::Json, std::move(detail)}; }

// Serialises every read-change-write of the settings file in this process. A std::mutex held
// through a scoped guard is released on every way out of the cycle, exceptions included.
std::mutex& settings_lock() {
  static std::mutex mu;
  return mu;
}
}  // namespace

SettingsResult<LauncherSettings> parse_launcher_settings(std::string_view bytes) {
  // Checked before decoding, so bad bytes count as an Io error and whatever the decoder refuses
  // counts as a Json error.
  if (!json::utf8_valid(bytes)) return fail(io_error("stream did not contain valid UTF-8"));
  auto r = json::decode<LauncherSettings>(bytes);
  if (!r) return fail(json_error(r.error()));
  return std::move(r).value();
}

std::string serialize_launcher_settings(const LauncherSettings& s) { return json::write_pretty(json::encode(s)); }

SettingsResult<LauncherSettings> read() {
  const auto path = settings_path();
  auto file = fs::read_file(path);
  switch (file.outcome) {
    // A success, not an error, so that the first update_settings on a new machine can go on and
    // create the file. A file that exists but is empty takes the Ok path and fails in the parser.
    case fs::ReadOutcome::NotFound:
      log::get(log::kSettings)->info("settings::read: no file at {} (fresh)", path.string());
      return LauncherSettings{};
    case fs::ReadOutcome::Failed:
      return fail(io_error(file.error));
    case fs::ReadOutcome::Ok:
      break;
  }
  return parse_launcher_settings(file.bytes);
}

SettingsResult<void> write(const LauncherSettings& s) {
  const auto path = settings_path();
  // The temporary file is made beside the target, so the folder has to exist first.
  if (auto made = fs::create_dirs(path.parent_path()); !made) return fail(io_error(made.error()));
  if (auto written = fs::write_file_atomic(path, serialize_launcher_settings(s)); !written) {
    return fail(io_error(written.error().os_error));
  }
  log::get(log::kSettings)
      ->info("settings::write: dev_mode_unlocked={} branch={} \u2192 {}", s.dev_mode_unlocked, branch_name(s.branch),
             path.string());
  return {};
}

// Do not pass the result to write: after a failed read it holds defaults, which would replace what
// the user had stored. Changes go through update_settings, which stops on that error.
LauncherSettings load_settings() {
  auto r = read();
  if (r) return std::move(r).value();
  log::get(log::kSettings)
      ->warn("settings::read: {} ({}); falling back to defaults", settings_path().string(), r.error().text());
  return LauncherSettings{};
}

SettingsResult<LauncherSettings> update_settings(const std::function<void(LauncherSettings&)>& change) {
  // Held from the read to the write. If two threads add 30 and 20 to a total_playtime_seconds of
  // 100 without it, both may read 100 and the file ends at 130 or 120 instead of 150. The mutex is
  // not recursive, so change must not call update_settings itself.
  std::lock_guard lock(settings_lock());
  auto current = read();
  if (!current) return fail(std::move(current.error()));
  LauncherSettings s = std::move(current).value();
  change(s);
  // change has already run by now, so a variable it set outside the record counts only when the
  // returned result is a success.
  if (auto written = write(s); !written) return fail(written.error());
  return s;
}

}  // namespace vl::settings
