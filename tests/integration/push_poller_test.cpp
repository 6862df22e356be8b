// The push poller's passes against the dev backend on a clock the test moves: the silent cold
// start, toasts for new items (three at most), the backlog page, muted categories, alerts off,
// a backend that is down and comes back, the cursor, the event, the language wait and the
// schedule.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "desktop/headless.h"
#include "push/poller.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "support/auth_backend.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/loop_clock.h"
#include "support/news_backend.h"
#include "support/settings_env.h"
#include "toast/toast.h"
#include "ui/language.h"
#include "util/system_language.h"

using namespace vl;
using namespace std::chrono_literals;
using test::DevBackend;
using test::LogCapture;
using test::Reply;

namespace {

constexpr const char* kCore = "vantorel_launcher_lib";
constexpr auto kPeriod = std::chrono::milliseconds(90000);

// Time that moves only when the test says so; the poller's waits block until it has.
using ManualClock = test::TestLoopClock;

struct PollerEnv {
  test::TempHome home;
  DevBackend backend;
  test::NewsRoutes routes{backend};
  test::ScopedEnv base{"VANTOREL_NEWS_API_BASE", backend.base_url()};
  test::LauncherApp app;
  ManualClock clock;
  std::thread poller;
  int passes = 0;

  std::mutex mu;
  std::vector<toast::ToastPayload> toasts;
  std::vector<Json> events;
  std::optional<std::string> toast_error;

  PollerEnv() {
    LogCapture::get().clear();
    app.manage<toast::ToastSink>().show = [this](const toast::ToastPayload& p) -> Status {
      std::lock_guard lk(mu);
      toasts.push_back(p);
      if (toast_error) return fail(*toast_error);
      return {};
    };
    app.set_event_sink([this](std::string_view label, std::string_view event, const Json& payload) {
      std::lock_guard lk(mu);
      EXPECT_EQ(label, "");
      EXPECT_EQ(event, "notifications-updated");
      events.push_back(payload);
    });
  }
  ~PollerEnv() {
    clock.stop();
    if (poller.joinable()) poller.join();
  }

  // Starts the poller with the page's language reported, and waits for its first pass.
  void start(const std::string& lang = "en") {
    ui::register_active_locale(app);
    ui::store_active_locale(app, lang);
    launch();
    next_pass_done();
  }
  void launch() {
    ui::register_active_locale(app);
    poller = std::thread([this] { push::run_push_poller(app, {&clock, kPeriod}); });
  }
  void next_pass_done() {
    ++passes;
    ASSERT_TRUE(clock.wait_blocked_at(clock.start + passes * kPeriod));
  }
  // Moves the clock to the next tick and waits for that pass to end.
  void tick() {
    clock.advance(kPeriod);
    next_pass_done();
  }

  std::vector<std::int64_t> toasted() {
    std::lock_guard lk(mu);
    std::vector<std::int64_t> out;
    for (const auto& t : toasts) out.push_back(t.id);
    toasts.clear();
    return out;
  }
  std::vector<Json> take_events() {
    std::lock_guard lk(mu);
    return std::exchange(events, {});
  }
  std::string last_since() {
    auto sent = backend.requests_for(test::kPushFeedRoute);
    return sent.empty() ? "<none>" : sent.back().param("since").value_or("<absent>");
  }
  void publish(std::int64_t first, int n, const std::optional<std::string>& category = std::nullopt) {
    for (const auto& item : test::push_page(first, n, category)) routes.publish(item);
  }
};

std::vector<std::int64_t> ids_of(const Json& list) {
  std::vector<std::int64_t> out;
  for (const auto& i : list) out.push_back(i["id"].get<std::int64_t>());
  return out;
}

void store(const std::function<void(settings::LauncherSettings&)>& change) {
  ASSERT_TRUE(settings::update_settings(change).ok());
}

}  // namespace

TEST(PushPoller, ColdStartIsSilentThenNewItemsRaiseAtMostThreeToasts) {
  PollerEnv env;
  store([](auto& s) { s.last_seen_push_id = 100; });
  env.publish(90, 31);  // 90 .. 120
  env.start();

  // the first pass asks for the whole recent feed and toasts nothing
  EXPECT_EQ(env.last_since(), "0");
  EXPECT_TRUE(env.toasted().empty());
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 120);
  auto events = env.take_events();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].size(), 31u);
  EXPECT_EQ(events[0][0]["id"], 120);
  EXPECT_EQ(events[0][30]["id"], 90);
  EXPECT_TRUE(env.app.manage<push::PushSeenIds>().contains(95));

  // three new items: three toasts in the order received (the backend sends largest first)
  env.publish(121, 3, std::string("event"));
  env.tick();
  EXPECT_EQ(env.last_since(), "120");
  {
    std::lock_guard lk(env.mu);
    ASSERT_EQ(env.toasts.size(), 3u);
    EXPECT_EQ(env.toasts[0], (toast::ToastPayload{123, "Announcement 123", "Body 123", "event", std::nullopt}));
  }
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{123, 122, 121}));
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 123);
  events = env.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ids_of(events[0]), (std::vector<std::int64_t>{123, 122, 121}));

  // five new items: the first three received are toasted, the other two are only marked seen
  env.publish(124, 5);
  env.tick();
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{128, 127, 126}));
  EXPECT_TRUE(env.app.manage<push::PushSeenIds>().contains(124));
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 128);
  EXPECT_EQ(env.take_events().size(), 1u);

  // nothing new: no toast, no event, the cursor stays
  env.tick();
  EXPECT_EQ(env.last_since(), "128");
  EXPECT_TRUE(env.toasted().empty());
  EXPECT_TRUE(env.take_events().empty());
}

TEST(PushPoller, FullPageIsBacklogAndFortyNineIsNot) {
  PollerEnv env;
  env.start();  // empty feed: the first-run flag clears
  env.publish(1, 50);
  env.tick();
  EXPECT_TRUE(env.toasted().empty());
  EXPECT_EQ(LogCapture::get().count(
                {kCore, spdlog::level::info, "push poller: full page of 50 items — treating as backlog, not toasting"}),
            1u);
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 50);
  EXPECT_EQ(env.take_events().at(0).size(), 50u);

  env.publish(51, 49);
  env.tick();
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{99, 98, 97}));
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 99);
}

TEST(PushPoller, MutedCategoriesAlertsOffFloorAndFailedToasts) {
  PollerEnv env;
  store([](auto& s) {
    s.muted_categories = {"promo", ""};
    s.cleared_push_floor_id = 3;
  });
  env.start();

  // a muted item is not toasted nor marked seen; one without category is never muted
  env.routes.publish(test::push_json(11, "promo", "b", std::string("promo")));
  env.routes.publish(test::push_json(10, "plain", "b"));
  env.routes.publish(test::push_json(9, "upper", "b", std::string("PROMO")));
  env.tick();
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{10, 9}));
  EXPECT_FALSE(env.app.manage<push::PushSeenIds>().contains(11));
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 11);
  EXPECT_EQ(ids_of(env.take_events().at(0)), (std::vector<std::int64_t>{11, 10, 9}));

  // alerts off: nothing toasted or marked, the cursor and the event still move
  store([](auto& s) { s.notifications_enabled = false; });
  env.publish(12, 2);
  env.tick();
  EXPECT_TRUE(env.toasted().empty());
  EXPECT_FALSE(env.app.manage<push::PushSeenIds>().contains(12));
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 13);
  EXPECT_EQ(env.take_events().size(), 1u);
  // turned on again: what passed meanwhile stays quiet
  store([](auto& s) { s.notifications_enabled = true; });
  env.tick();
  EXPECT_TRUE(env.toasted().empty());

  // every item at or below the floor: no event, the cursor still moves
  store([](auto& s) { s.cleared_push_floor_id = 100; });
  env.backend.script_once(test::kPushFeedRoute, Reply::json(test::push_page(14, 2)));
  env.tick();
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{14, 15}));
  EXPECT_TRUE(env.take_events().empty());
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 15);
  store([](auto& s) { s.cleared_push_floor_id = 3; });

  // a toast that fails counts towards the three and is not offered again
  {
    std::lock_guard lk(env.mu);
    env.toast_error = "pop-up window cannot be created";
  }
  env.publish(20, 4);
  env.tick();
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{23, 22, 21}));
  EXPECT_EQ(LogCapture::get().count(
                {kCore, spdlog::level::warn, "push poller: toast failed: pop-up window cannot be created"}),
            3u);
  EXPECT_TRUE(env.app.manage<push::PushSeenIds>().contains(20));
}

TEST(PushPoller, BackendDownThenUpKeepsTheFirstSuccessSilent) {
  PollerEnv env;
  env.backend.script(test::kPushFeedRoute, Reply::text("down", 503));
  env.publish(1, 3);
  env.start();
  env.tick();
  EXPECT_EQ(env.backend.count(test::kPushFeedRoute), 2u);
  for (const auto& r : env.backend.requests_for(test::kPushFeedRoute)) EXPECT_EQ(r.param("since"), "0");
  std::size_t failed = 0;
  for (const auto& r : LogCapture::get().records()) {
    failed += r.target == kCore && r.level == spdlog::level::warn &&
              r.message.rfind("push poller: feed fetch failed: HTTP error: HTTP status server error (503", 0) == 0;
  }
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 0);

  env.backend.unscript(test::kPushFeedRoute);
  env.tick();
  EXPECT_EQ(env.last_since(), "0");
  EXPECT_TRUE(env.toasted().empty());
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 3);

  env.publish(4, 1);
  env.tick();
  EXPECT_EQ(env.last_since(), "3");
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{4}));
}

TEST(PushPoller, AFailedCursorWriteAsksAgainWithoutToastingTwice) {
  PollerEnv env;
  env.start();  // empty: the next pass may toast
  env.publish(1, 2);
  // a folder where the temporary settings file would go makes every write fail
  std::filesystem::create_directories(settings::settings_path().string() + ".tmp");
  env.tick();
  EXPECT_EQ(env.toasted(), (std::vector<std::int64_t>{2, 1}));
  std::size_t warned = 0;
  for (const auto& r : LogCapture::get().records()) {
    warned +=
        r.level == spdlog::level::warn && r.message.rfind("push poller: failed to persist cursor: I/O error: ", 0) == 0;
  }
  EXPECT_EQ(warned, 1u);

  std::filesystem::remove_all(settings::settings_path().string() + ".tmp");
  env.tick();
  EXPECT_EQ(env.last_since(), "0");  // the old cursor
  EXPECT_TRUE(env.toasted().empty());
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 2);
}

TEST(PushPoller, SignedInPollsCarryTheAccountToken) {
  PollerEnv env;
  test::AuthRoutes auth(env.backend);
  auth.add_default_accounts();
  test::ScopedEnv chat("VANTOREL_CHAT_API_BASE", env.backend.base_url());
  auto signed_in = test::dispatch(env.app, "player_login", {{"email", "a@b.c"}, {"password", "pw"}});
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();
  env.start();
  auto sent = env.backend.requests_for(test::kPushFeedRoute);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + auth.token_of(1001));

  // the front end's own refresh carries it too
  auto r = test::dispatch(env.app, "refresh_push_feed", {{"lang", "en"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(env.backend.requests_for(test::kPushFeedRoute).back().header("authorization"),
            "Bearer " + auth.token_of(1001));
}

TEST(PushPoller, WaitsUpToOneAndAHalfSecondsForThePageLanguage) {
  {
    // never reported: fifteen checks 100 ms apart, then the system language
    PollerEnv env;
    env.launch();
    for (int i = 1; i <= 15; ++i) {
      ASSERT_TRUE(env.clock.wait_blocked_at(env.clock.start + i * 100ms));
      EXPECT_EQ(env.backend.count(test::kPushFeedRoute), 0u);
      env.clock.advance(100ms);
    }
    ASSERT_TRUE(env.clock.wait_blocked_at(env.clock.start + 1500ms + kPeriod));
    ASSERT_EQ(env.backend.count(test::kPushFeedRoute), 1u);
    EXPECT_EQ(env.last_since(), "0");
    EXPECT_EQ(env.backend.requests_for(test::kPushFeedRoute)[0].param("lang"), system_language());
  }
  {
    // reported during the wait: the fetch follows at once, in that language
    PollerEnv env;
    env.launch();
    ASSERT_TRUE(env.clock.wait_blocked_at(env.clock.start + 100ms));
    ASSERT_TRUE(test::dispatch(env.app, "set_active_locale", {{"lang", "tl"}}).ok());
    env.clock.advance(100ms);
    ASSERT_TRUE(env.clock.wait_blocked_at(env.clock.start + 100ms + kPeriod));
    EXPECT_EQ(env.backend.requests_for(test::kPushFeedRoute).at(0).param("lang"), "fl");
  }
}

TEST(PushPoller, KeepsAFixedScheduleAndALatePassDoesNotBurst) {
  PollerEnv env;
  env.start();
  env.tick();
  env.tick();

  // a pass that runs late, past two more ticks: one pass at once, then the schedule again
  std::promise<void> release;
  auto released = release.get_future().share();
  env.backend.route("GET", test::kPushFeedRoute, [released](const test::RecordedRequest&) {
    released.wait();
    return Reply::text("[]");
  });
  env.clock.advance(kPeriod);  // the fourth pass begins
  ASSERT_TRUE(env.backend.wait_for(test::kPushFeedRoute, 4, 60s));
  env.clock.advance(kPeriod * 2 + 30s);  // now: start + 5.33 periods
  release.set_value();
  ASSERT_TRUE(env.clock.wait_blocked_at(env.clock.start + 6 * kPeriod));
  EXPECT_EQ(env.backend.count(test::kPushFeedRoute), 5u);

  const auto t = env.clock.targets();
  const auto s = env.clock.start;
  EXPECT_EQ(t, (std::vector<desktop::LoopClock::time_point>{s, s + kPeriod, s + 2 * kPeriod, s + 3 * kPeriod,
                                                            s + 5 * kPeriod, s + 6 * kPeriod}));
}
