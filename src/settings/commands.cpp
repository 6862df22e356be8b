/*
 * Implements the settings and developer-mode commands. Changes go through update_settings with a
 * callback that edits the settings, and success is logged only after that call has succeeded;
 * reads load the settings afresh, so no copy is held here between calls. Launch at login also
 * involves the system's autostart entry, which is handled before the stored key. Branch commands
 * depend on the developer-mode flag: the test and dev branches can be chosen only while it is set,
 * and locking moves the stored branch off them.
 */
#include "settings/commands.h"

#include <fmt/format.h>

#include "commands/table.h"
#include "settings/branch.h"
#include "settings/settings.h"
#include "util/log.h"
#include "util/log_text.h"

namespace vl::settings {

namespace {

// One boolean key changed through the settings cycle, then logged as "settings: <key>=<value>".
Result<Json> set_flag(bool LauncherSettings::*key, const char* name, bool enabled) {
  // The member pointer selects which boolean to write, so the flag commands share one path for
  // storing, error text and logging.
  auto r = update_settings([&](LauncherSettings& s) { s.*key = enabled; });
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
  // Stopping here keeps the stored key from recording a choice that the system did not take.
  if (!changed) return fail(changed.error());
  return set_flag(&LauncherSettings::launch_at_login, "launch_at_login", enabled);
}

Result<Json> is_launch_at_login(desktop::App& app) { return Json(app.autostart().is_enabled().value_or(false)); }

Result<Json> get_notification_settings(desktop::App& app) {
  auto s = load_settings();
  NotificationSettings n;
  n.notifications_enabled = s.notifications_enabled;
  // When the autostart state cannot be read, this falls back to the last stored choice, whereas
  // is_launch_at_login answers false in that case.
  n.launch_at_login = app.autostart().is_enabled().value_or(s.launch_at_login);
  n.close_to_tray = s.close_to_tray;
  n.muted_categories = std::move(s.muted_categories);
  n.last_acked_push_id = s.last_acked_push_id;
  n.cleared_push_floor_id = s.cleared_push_floor_id;
  return json::encode(n);
}

// ---- branches and developer mode ------------------------------------------------------------

// A name as it appears in a log line: its first characters (log_cut's length) in double quotes,
// with quotes, backslashes and control characters escaped, so a crafted name can neither forge
// or break log lines nor make a huge record.
std::string quoted_for_log(std::string_view whole) {
  // Cutting before escaping bounds the work by the kept part, however long the name is. The marker
  // for a cut is appended after the closing quote, so it cannot be mistaken for part of the name.
  const std::size_t end = log_cut_end(whole);
  const std::string_view text = whole.substr(0, end);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));  // C1 controls
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out + log_cut_marker(whole, end);
}

Result<Json> is_dev_mode_available(desktop::App&) { return Json(true); }

Result<Json> is_dev_mode_unlocked(desktop::App&) { return Json(load_settings().dev_mode_unlocked); }

Result<Json> unlock_dev_mode(desktop::App&, const std::string& password) {
  auto log = log::get(log::kCore);
  if (!dev_password_accepted(password)) {
    log->info("unlock_dev_mode: password rejected");
    // A wrong password is a normal answer of false; an error is kept for settings that could not
    // be stored.
    return Json(false);
  }
  auto r = update_settings([](LauncherSettings& s) { s.dev_mode_unlocked = true; });
  if (!r) return fail(r.error().text());
  log->info("unlock_dev_mode: unlocked");
  return Json(true);
}

Result<Json> lock_dev_mode(desktop::App&) {
  // The flag and the branch change in one update, so a locked state is not stored with a test or
  // dev branch left over from this call. A stored "test" becomes "prod", while "public_test"
  // stays.
  auto r = update_settings([](LauncherSettings& s) {
    s.dev_mode_unlocked = false;
    if (needs_dev_mode(s.branch)) s.branch = Branch::Prod;
  });
  if (!r) return fail(r.error().text());
  log::get(log::kCore)->info("lock_dev_mode: locked, branch={}", branch_name(r->branch));
  return Json(nullptr);
}

// Reports the branch in effect, so a stored "dev" reads as "prod" while developer mode is locked.
Result<Json> get_branch(desktop::App&) { return Json(std::string(branch_name(effective_branch(load_settings())))); }

Result<Json> set_branch(desktop::App&, const std::string& requested_name) {
  auto log = log::get(log::kCore);
  auto requested = parse_branch(requested_name);
  if (!requested) {
    log->warn("set_branch: unknown branch {}", quoted_for_log(requested_name));
    return fail(fmt::format("invalid branch: {}", requested_name));
  }
  bool refused = false;
  // A locked test or dev branch is kept as stored (not rewritten as prod): only lock_dev_mode
  // moves it back, and unlocking makes it effective again.
  auto r = update_settings([&](LauncherSettings& s) {
    // The flag is checked inside the update, on the same settings the branch is written to, and
    // not on a copy loaded earlier that might be out of date.
    if (!needs_dev_mode(*requested) || s.dev_mode_unlocked) {
      s.branch = *requested;
    } else {
      refused = true;
    }
  });
  if (!r) return fail(r.error().text());
  // A refusal leaves the settings unchanged and the update itself can still succeed, so r alone
  // does not reveal it. The captured flag has to be checked before success is logged.
  if (refused) {
    log->warn("set_branch: refused to switch to {} because dev mode is locked", branch_name(*requested));
    return fail("dev mode not unlocked");
  }
  log->info("set_branch: branch is now {}", branch_name(*requested));
  return Json(nullptr);
}
}  // namespace

// The names in braces are the argument keys and pair up with the template types: set_branch takes
// one std::string under "branch".
void register_commands(CommandTable& t) {
  t.add(make_command<bool>("set_close_to_tray", Runs::AtOnce, {"enabled"}, set_close_to_tray));
  t.add(make_command<bool>("set_notifications_enabled", Runs::AtOnce, {"enabled"}, set_notifications_enabled));
  t.add(make_command<bool>("set_launch_at_login", Runs::AtOnce, {"enabled"}, set_launch_at_login));
  t.add(make_command<>("is_launch_at_login", Runs::AtOnce, {}, is_launch_at_login));
  t.add(make_command<>("get_notification_settings", Runs::AtOnce, {}, get_notification_settings));
  t.add(make_command<>("is_dev_mode_available", Runs::Task, {}, is_dev_mode_available));
  t.add(make_command<>("is_dev_mode_unlocked", Runs::Task, {}, is_dev_mode_unlocked));
  t.add(make_command<std::string>("unlock_dev_mode", Runs::Task, {"password"}, unlock_dev_mode));
  t.add(make_command<>("lock_dev_mode", Runs::Task, {}, lock_dev_mode));
  t.add(make_command<>("get_branch", Runs::Task, {}, get_branch));
  t.add(make_command<std::string>("set_branch", Runs::Task, {"branch"}, set_branch));
}

}  // namespace vl::settings
