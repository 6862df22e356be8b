/*
 * Polls the feed in the background, raises toasts for new items and sends the visible ones to the
 * page. push_poller starts a detached task, which waits briefly for the page's language and then
 * repeats poll_once. Two records guard against repeated toasts: the cursor in the settings file,
 * and PushSeenIds, which is held in memory under a mutex. The first successful pass only records
 * what already exists, so old items are not announced at start.
 */
#include "push/poller.h"

#include "desktop/loop_periods.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "auth/accounts.h"
#include "settings/branch.h"
#include "settings/settings.h"
#include "toast/toast.h"
#include "ui/language.h"
#include "util/log.h"

namespace vl::push {

// True only for the first call with an id. The test and the insertion share one lock, so two
// threads cannot both be told that the id is new.
bool PushSeenIds::mark(std::int64_t id) {
  std::lock_guard lk(mu_);
  return ids_.insert(id).second;
}

void PushSeenIds::mark_page(const std::vector<PushFeedItem>& items) {
  std::lock_guard lk(mu_);
  for (const auto& item : items) ids_.insert(item.id);
}

bool PushSeenIds::contains(std::int64_t id) const {
  std::lock_guard lk(mu_);
  return ids_.count(id) != 0;
}

namespace {

bool muted(const PushFeedItem& item, const std::vector<std::string>& muted_categories) {
  // An item without a category cannot be muted.
  return item.category &&
         std::find(muted_categories.begin(), muted_categories.end(), *item.category) != muted_categories.end();
}

// Toasts for at most three new items in the order received; an item at or below the cursor or
// of a muted category is passed over without being marked seen.
void toast_new_items(desktop::App& app, const std::vector<PushFeedItem>& items, const settings::LauncherSettings& s) {
  auto& seen = app.manage<PushSeenIds>();
  int toasts = 0;
  for (const auto& item : items) {
    if (item.id <= s.last_seen_push_id) continue;
    if (muted(item, s.muted_categories)) continue;
    // The mark comes before the limit test, so new items beyond the limit are marked too and do
    // not toast on a later pass. Of five new items three toast and all five are marked. A toast
    // that fails to show still uses up one of the three.
    if (!seen.mark(item.id) || toasts >= kToastsPerPass) continue;
    toast::ToastPayload payload{item.id, item.title, item.body, item.category, std::nullopt};
    if (auto shown = toast::show_toast(app, payload); !shown) {
      log::get(log::kCore)->warn("push poller: toast failed: {}", shown.error());
    }
    ++toasts;
  }
}

// The maximum is taken against the value stored at the time of the write, not the pass's earlier
// copy, so the cursor cannot move back.
void raise_cursor(std::int64_t max_id) {
  auto written = settings::update_settings(
      [max_id](settings::LauncherSettings& s) { s.last_seen_push_id = std::max(s.last_seen_push_id, max_id); });
  if (!written) log::get(log::kCore)->warn("push poller: failed to persist cursor: {}", written.error().text());
}

// One pass; first_run is cleared by a successful fetch.
void poll_once(desktop::App& app, bool& first_run) {
  auto log = log::get(log::kCore);
  const settings::LauncherSettings s = settings::load_settings();
  const std::string lang = ui::current_locale(app);
  // The flag stays set after a failed fetch, so the next pass asks from 0 again and still counts
  // as the first.
  const std::int64_t since = first_run ? 0 : s.last_seen_push_id;
  const auto token = auth::push_session(app, effective_branch(s));

  auto fetched = fetch_feed(since, lang, token);
  if (!fetched) {
    log->warn("push poller: feed fetch failed: {}", fetched.error().text());
    return;
  }
  std::vector<PushFeedItem> items = std::move(fetched).value();
  // Leaving here also protects the search below, which would dereference the end iterator of an
  // empty list.
  if (items.empty()) {
    first_run = false;
    return;
  }

  const std::int64_t max_id =
      std::max_element(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.id < b.id; })->id;
  const bool full_page = items.size() >= kBacklogItems;
  if (full_page || first_run) {
    app.manage<PushSeenIds>().mark_page(items);
    if (full_page && !first_run) {
      log->info("push poller: full page of {} items — treating as backlog, not toasting", items.size());
    }
  } else if (s.notifications_enabled) {
    toast_new_items(app, items, s);
  }

  // Raised whether or not toasts were shown, so items that arrive while notifications are off or
  // their category is muted are not announced once that changes.
  if (s.last_seen_push_id < max_id) raise_cursor(max_id);

  auto visible = filter_push_feed(std::move(items), s.cleared_push_floor_id);
  // Muted categories are included here, since muting only holds back the toast.
  if (!visible.empty()) app.emit(kNotificationsUpdated, json::encode(visible));
  first_run = false;
}

// Until the page has reported the player's language, at most 15 checks 100 ms apart.
bool wait_for_locale(desktop::App& app, desktop::LoopClock& clock) {
  for (int check = 0; check < kLocaleChecks; ++check) {
    // Without a registered ActiveLocale there is nothing to wait for. Otherwise the wait lasts
    // about 15 x 100 ms = 1.5 s at most, and polling then starts anyway; only a pause that returns
    // false ends the poller before its first pass.
    if (app.try_state<ui::ActiveLocale>() == nullptr || ui::locale_ready(app)) return true;
    if (!clock.pause(kLocaleCheckPause)) return false;
  }
  return true;
}

}  // namespace

void run_push_poller(desktop::App& app, const PollerOptions& options) {
  desktop::LoopClock& clock = options.clock != nullptr ? *options.clock : app.runtime().clock();
  if (!wait_for_locale(app, clock)) return;
  bool first_run = true;
  desktop::run_every(clock, options.period, [&] { poll_once(app, first_run); });
}

void push_poller(desktop::App& app) {
  PollerOptions options;
  // The desktop tests' launcher may shorten the period; the shipped one never registers that.
  if (const auto* periods = app.try_state<desktop::LoopPeriods>()) {
    if (auto period = periods->find("push")) options.period = *period;
  }
  // The options are copied because the local ends with this call, while app is held by reference
  // and must outlive the task.
  app.runtime().spawn_detached([&app, options] { run_push_poller(app, options); });
}

}  // namespace vl::push
