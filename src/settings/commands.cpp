#include "settings/commands.h"

#include "commands/table.h"
#include "settings/branch.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vl {

namespace {
using settings::LauncherSettings;

// One boolean key changed through the settings cycle, then logged as "settings: <key>=<value>".
Result<Json> set_flag(bool LauncherSettings::*key, const char* name, bool enabled) {
  auto r = settings::update_settings([&](LauncherSettings& s) { s.*key = enabled; });
  if (!r) return fail(r.error().text());
  log::get(log::kCore)->info("settings: {}={}", name, enabled);
  return Json(nullptr);
}

Result<Json> set_close_to_tray(desktop::App&, bool enabled) {
  return set_flag(&LauncherSettings::close_to_tray, "close_to_tray", enabled);
}

Result<Json> set_notifications_enabled(desktop::App&, bool enabled) {
  return set_flag(&LauncherSettings::notifications_enabled, "notifications_enabled", enabled);
}

// The autostart entry is the truth; the stored key only records the last choice. The entry is
// changed first and not undone when the record cannot be stored.
Result<Json> set_launch_at_login(desktop::App& app, bool enabled) {
  auto changed = enabled ? app.autostart().enable() : app.autostart().disable();
  if (!changed) return fail(changed.error());
  return set_flag(&LauncherSettings::launch_at_login, "launch_at_login", enabled);
}

// A command that takes no arguments.
Command without_args(std::string name, Runs runs, Result<Json> (*body)(desktop::App&)) {
  return Command{std::move(name), runs, [body](desktop::App& app, const Args&) { return body(app); }};
}

Result<Json> is_launch_at_login(desktop::App& app) { return Json(app.autostart().is_enabled().value_or(false)); }

Result<Json> get_notification_settings(desktop::App& app) {
  auto s = settings::load_settings();
  settings::NotificationSettings n;
  n.notifications_enabled = s.notifications_enabled;
  n.launch_at_login = app.autostart().is_enabled().value_or(s.launch_at_login);
  n.close_to_tray = s.close_to_tray;
  n.muted_categories = std::move(s.muted_categories);
  n.last_acked_push_id = s.last_acked_push_id;
  n.cleared_push_floor_id = s.cleared_push_floor_id;
  return json::encode(n);
}
}  // namespace

void register_settings_commands(CommandTable& t) {
  t.add(make_command<bool>("set_close_to_tray", Runs::AtOnce, {"enabled"}, set_close_to_tray));
  t.add(make_command<bool>("set_notifications_enabled", Runs::AtOnce, {"enabled"}, set_notifications_enabled));
  t.add(make_command<bool>("set_launch_at_login", Runs::AtOnce, {"enabled"}, set_launch_at_login));
  t.add(without_args("is_launch_at_login", Runs::AtOnce, is_launch_at_login));
  t.add(without_args("get_notification_settings", Runs::AtOnce, get_notification_settings));
  register_branch_commands(t);
}

}  // namespace vl
