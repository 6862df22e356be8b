/*
 * Carries the front end's push commands to the feed and the settings file. The refresh stores the
 * language, fetches, and filters by the stored floor; the other four commands each make one change
 * through change_settings, whose result null_or_error turns into the answer. The marks written
 * here are separate from last_seen_push_id, the cursor that the poller raises.
 */
#include "push/commands.h"

#include <algorithm>
#include <functional>

#include "auth/accounts.h"
#include "commands/table.h"
#include "settings/branch.h"
#include "settings/settings.h"
#include "ui/language.h"

namespace vl::push {

namespace {

using settings::LauncherSettings;

Status change_settings(const std::function<void(LauncherSettings&)>& change) {
  auto r = settings::update_settings(change);
  if (!r) return fail(r.error().text());
  return {};
}

// These commands have no value to hand back, so success is answered as JSON null.
Result<Json> null_or_error(const Status& s) {
  if (!s) return fail(s.error());
  return Json(nullptr);
}

}  // namespace

Result<std::vector<PushFeedItem>, PushFeedError> refresh_push_feed(desktop::App& app, const std::string& lang) {
  ui::store_active_locale(app, lang);
  const Branch branch = effective_branch(settings::load_settings());
  const auto token = auth::push_session(app, branch);
  // Asks from id 0 and not from the poller's cursor, so items the poller has already passed are
  // still requested for the list.
  auto items = fetch_feed(0, lang, token);
  if (!items) return fail(items.error());
  return filter_push_feed(std::move(items).value(), settings::load_settings().cleared_push_floor_id);
}

Status ack_push_seen(std::int64_t id) {
  // Taking the maximum makes late or repeated calls harmless: acknowledging 7 after 9 leaves 9.
  return change_settings([id](LauncherSettings& s) { s.last_acked_push_id = std::max(s.last_acked_push_id, id); });
}

Status clear_push_notifications(std::int64_t id) {
  // Clearing also acknowledges, so an item hidden by the floor does not stay above the read mark.
  // With floor 5 and mark 9, clearing 7 gives floor 7 and leaves the mark at 9.
  return change_settings([id](LauncherSettings& s) {
    s.cleared_push_floor_id = std::max(s.cleared_push_floor_id, id);
    s.last_acked_push_id = std::max(s.last_acked_push_id, id);
  });
}

Status mute_category(const std::string& category) {
  return change_settings([&category](LauncherSettings& s) {
    auto& muted = s.muted_categories;
    // Muting a category twice adds no second entry.
    if (std::find(muted.begin(), muted.end(), category) == muted.end()) muted.push_back(category);
  });
}

Status unmute_category(const std::string& category) {
  // Removes every equal entry; a category that was not muted is no error.
  return change_settings([&category](LauncherSettings& s) { std::erase(s.muted_categories, category); });
}

void register_commands(CommandTable& table) {
  // Run as a task because the fetch blocks for the length of the request, unlike the settings
  // changes below.
  table.add(make_command<std::string>("refresh_push_feed", Runs::Task, {"lang"},
                                      [](desktop::App& app, const std::string& lang) -> Result<Json> {
                                        auto items = refresh_push_feed(app, lang);
                                        if (!items) return fail(items.error().text());
                                        return json::encode(*items);
                                      }));
  table.add(make_command<std::int64_t>("ack_push_seen", Runs::AtOnce, {"id"}, [](desktop::App&, std::int64_t id) {
    return null_or_error(ack_push_seen(id));
  }));
  table.add(make_command<std::int64_t>(
      "clear_push_notifications", Runs::AtOnce, {"id"},
      [](desktop::App&, std::int64_t id) { return null_or_error(clear_push_notifications(id)); }));
  table.add(make_command<std::string>(
      "mute_category", Runs::AtOnce, {"category"},
      [](desktop::App&, const std::string& category) { return null_or_error(mute_category(category)); }));
  table.add(make_command<std::string>(
      "unmute_category", Runs::AtOnce, {"category"},
      [](desktop::App&, const std::string& category) { return null_or_error(unmute_category(category)); }));
}

}  // namespace vl::push
