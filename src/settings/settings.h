// The settings store: one small JSON file, "launcher_settings.json" in the launcher's folder.
// Nothing is cached: every read goes to the file, and every change reads it afresh under one
// process-wide lock, changes it and writes the whole record back.
//
// Thread safety: every function may be called from any thread. Plain reads take no lock; a
// write replaces the file by renaming a complete temporary file, so a reader sees the old file
// or the new one, never a partial one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/branch.h"
#include "util/file_error.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::settings {

// The record, in the order of its keys in the file. Only notifications_enabled and
// close_to_tray default to true.
struct LauncherSettings {
  bool dev_mode_unlocked = false;
  Branch branch = Branch::Prod;
  bool notifications_enabled = true;
  bool launch_at_login = false;  // the last recorded choice; the autostart entry is the truth
  bool first_run_prompted = false;
  std::int64_t last_seen_push_id = 0;
  std::int64_t last_acked_push_id = 0;
  std::int64_t cleared_push_floor_id = 0;
  bool close_to_tray = true;
  std::vector<std::string> muted_categories;
  std::uint64_t total_playtime_seconds = 0;
  std::optional<std::string> last_played_at;           // RFC 3339
  std::optional<std::int64_t> active_play_started_at;  // Unix seconds
  std::optional<std::int64_t> active_play_heartbeat_at;
  std::optional<std::int64_t> pending_chat_peer_id;
  std::optional<std::int64_t> pending_chat_peer_at;
  std::optional<std::string> telemetry_install_id;

  static const json::Record<LauncherSettings>& record();
  bool operator==(const LauncherSettings&) const = default;
};

// Why the file could not be read or written.
struct SettingsFile {
  static constexpr std::string_view kNoun = "settings";
};
// Its text(): "I/O error: {}" or "invalid settings JSON: {}", the text every settings change
// answers.
using SettingsError = JsonFileError<SettingsFile>;

template <class T>
using SettingsResult = Result<T, SettingsError>;

// The reading rules: valid UTF-8 (else an I/O error "stream did not contain valid UTF-8"), one
// JSON object (or an array by position), unknown keys ignored, duplicates refused, null only
// for the six nullable keys, exact types and ranges.
SettingsResult<LauncherSettings> parse_launcher_settings(std::string_view bytes);
// The file form: pretty-printed, 2-space indent, all 17 keys in order, no final line break.
std::string serialize_launcher_settings(const LauncherSettings& s);

// Reads the file; a missing file gives the defaults (nothing is created). Takes no lock.
SettingsResult<LauncherSettings> read();
// Replaces the file (creating its folders) through "<file>.tmp" and a rename. Takes no lock:
// callers go through update_settings.
SettingsResult<void> write(const LauncherSettings& s);

// The plain read: the file's record, or the defaults on any problem (logged). Never fails,
// never writes, takes no lock.
LauncherSettings load_settings();

// The read-change-write cycle under the settings lock. change alters the record in place; a
// caller that needs a side result captures a variable and sets it inside. An unreadable file
// ends the cycle with its error and is left untouched; a missing one starts from the defaults.
// The record is written back even when change altered nothing. Returns the written record.
// An exception thrown by change propagates with the lock released and the file untouched.
SettingsResult<LauncherSettings> update_settings(const std::function<void(LauncherSettings&)>& change);

// The answer of get_notification_settings.
struct NotificationSettings {
  bool notifications_enabled = true;
  bool launch_at_login = false;
  bool close_to_tray = true;
  std::vector<std::string> muted_categories;
  std::int64_t last_acked_push_id = 0;
  std::int64_t cleared_push_floor_id = 0;

  static const json::Record<NotificationSettings>& record();
};

}  // namespace vl::settings
