// The alert commands through the launcher's own dispatch on a headless launcher with a real
// settings file: which toasts they raise (watched through the toast sink), the pending chat
// peer's life in the settings, and the pop-up's queue when no window can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include "settings/data_dir.h"
#include "support/auth_env.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"
#include "toast/alerts.h"
#include "toast/toast.h"

namespace vl {
namespace {

using test::dispatch;

// The toasts raised, and the events sent, on a headless launcher.
struct AlertEnv {
  test::AuthEnv auth;
  // Guards both lists, which the sinks fill. The tests read events directly, without the lock,
  // after the command has answered.
  std::mutex mu;
  std::vector<toast::ToastPayload> toasts;
  std::vector<std::pair<std::string, Json>> events;

  AlertEnv() {
    // Replaces the pop-up: with a sink set, a toast is recorded here and counts as shown. Without
    // one the headless launcher would try to make a window and fail, as the last test shows. The
    // sinks keep this, so the object must stay where it is; its mutex already rules out copying.
    auth.app.manage<toast::ToastSink>().show = [this](const toast::ToastPayload& p) -> Status {
      std::lock_guard lk(mu);
      toasts.push_back(p);
      return {};
    };
    auth.app.set_event_sink([this](std::string_view, std::string_view event, const Json& payload) {
      std::lock_guard lk(mu);
      // The name is copied because the view need not outlive the call.
      events.emplace_back(std::string(event), payload);
    });
  }
  // Success and failure come back as one string, compact JSON or "error: " and the text, so a
  // table needs a single column for both.
  std::string answer(const std::string& cmd, Json args) { return auth.answer(cmd, std::move(args)); }
  std::vector<toast::ToastPayload> raised() {
    std::lock_guard lk(mu);
    return toasts;
  }
};

void store(bool notifications, bool dev_unlocked, Branch branch = Branch::Prod) {
  auto r = settings::update_settings([&](settings::LauncherSettings& s) {
    s.notifications_enabled = notifications;
    s.dev_mode_unlocked = dev_unlocked;
    s.branch = branch;
  });
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with the
  // failure recorded.
  ASSERT_TRUE(r.ok()) << r.error().text();
}

TEST(AlertCommands, WhichToastEachCommandRaises) {
  // One character over the limit of 60; the body below is ten over its limit of 160.
  const std::string long_title(61, 'T');
  std::string wide_title;
  // Sixty characters of four bytes make 240 bytes. A cut counted in bytes would keep only 15 of
  // them, so this title tells the two ways of counting apart.
  for (int i = 0; i < 60; ++i) wide_title += "\xF0\x9F\x98\x80";
  const std::string long_body(170, 'b');
  // The toast has a fixed text and names the peer only by number, in the last field.
  const toast::ToastPayload chat{0, "Vantorel", "New private message", "chat", 42};
  struct Case {
    const char* what;
    bool notifications, dev_unlocked;
    Branch branch;
    bool signed_in;
    const char* cmd;
    Json args;
    const char* answer;
    std::optional<toast::ToastPayload> toast;
  };
  // Some rows break two rules at once, and the answer shows which check comes first. Peer -1
  // without a sign-in answers the missing sign-in; peer 0 with alerts off answers the invalid
  // peer, so the alerts switch is looked at last. Alerts being off is no error: the command
  // answers null and raises nothing.
  const Case cases[] = {
      {"chat message", true, false, Branch::Prod, true, "notify_chat_message", {{"peerId", 42}}, "null", chat},
      {"chat message with alerts off",
       false,
       false,
       Branch::Prod,
       true,
       "notify_chat_message",
       {{"peerId", 42}},
       "null",
       std::nullopt},
      {"peer 0 is refused even with alerts off",
       false,
       false,
       Branch::Prod,
       true,
       "notify_chat_message",
       {{"peerId", 0}},
       "error: invalid peer id",
       std::nullopt},
      {"no chat on public test, even for a valid peer",
       true,
       false,
       Branch::PublicTest,
       true,
       "notify_chat_message",
       {{"peerId", 42}},
       "error: chat is unavailable (developer mode + test branch required)",
       std::nullopt},
      {"not signed in comes before the peer check",
       true,
       false,
       Branch::Prod,
       false,
       "notify_chat_message",
       {{"peerId", -1}},
       "error: not signed in for this branch",
       std::nullopt},
      {"alert cut to 60 and 160 characters",
       true,
       false,
       Branch::Prod,
       false,
       "notify_alerts_enabled",
       {{"title", long_title}, {"body", long_body}},
       "null",
       toast::ToastPayload{0, std::string(60, 'T'), std::string(160, 'b'), "test", std::nullopt}},
      {"60 four-byte characters stay whole",
       true,
       false,
       Branch::Prod,
       false,
       "notify_alerts_enabled",
       {{"title", wide_title}, {"body", "x"}},
       "null",
       toast::ToastPayload{0, wide_title, "x", "test", std::nullopt}},
      {"alert while alerts are off",
       false,
       false,
       Branch::Prod,
       false,
       "notify_alerts_enabled",
       {{"title", "a"}, {"body", "b"}},
       "null",
       std::nullopt},
      {"test toast ignores the alerts switch",
       false,
       true,
       Branch::Prod,
       false,
       "send_test_notification",
       {{"title", long_title}, {"body", "b"}},
       "null",
       toast::ToastPayload{0, long_title, "b", "test", std::nullopt}},
      {"test toast while developer mode is locked",
       true,
       false,
       Branch::Prod,
       false,
       "send_test_notification",
       {{"title", "a"}, {"body", "b"}},
       "error: dev mode not unlocked",
       std::nullopt},
      {"an ill-typed argument is refused before the body",
       true,
       true,
       Branch::Prod,
       false,
       "send_test_notification",
       {{"title", 5}, {"body", "b"}},
       "error: invalid args `title` for command `send_test_notification`: invalid type: integer `5`, expected a "
       "string",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment for each row, so toasts and settings of one row cannot reach the next.
    AlertEnv env;
    if (c.signed_in) {
      ASSERT_TRUE(env.auth.sign_in("b@b.c").ok());
    }
    // Stored after the sign-in, so the row's branch and switches are what the command finds.
    store(c.notifications, c.dev_unlocked, c.branch);
    EXPECT_EQ(env.answer(c.cmd, c.args), c.answer);
    const auto raised = env.raised();
    if (c.toast) {
      ASSERT_EQ(raised.size(), 1u);
      EXPECT_EQ(raised[0], *c.toast);
    } else {
      EXPECT_TRUE(raised.empty());
    }
  }
}

TEST(AlertCommands, ClickOnAChatToastStoresThePeerAndTellsThePages) {
  AlertEnv env;
  // An explicit null and a missing peerId mean the same: a click on a toast that belongs to no
  // chat.
  EXPECT_EQ(env.answer("focus_main_from_toast", {{"peerId", nullptr}}), "null");
  EXPECT_EQ(env.answer("focus_main_from_toast", Json::object()), "null");
  EXPECT_TRUE(env.events.empty()) << "without a peer nothing is stored or sent";
  EXPECT_FALSE(settings::load_settings().pending_chat_peer_id.has_value());

  // Taken before the click, in the same unit as the stored time, as a lower bound for it.
  const auto before = toast::unix_now();
  EXPECT_EQ(env.answer("focus_main_from_toast", {{"peerId", 42}}), "null");
  const auto s = settings::load_settings();
  EXPECT_EQ(s.pending_chat_peer_id, 42);
  ASSERT_TRUE(s.pending_chat_peer_at.has_value());
  EXPECT_GE(*s.pending_chat_peer_at, before);
  ASSERT_EQ(env.events.size(), 1u);
  EXPECT_EQ(env.events[0].first, "chat-notification-open");
  // The event carries no peer. A page that hears it must fetch the number with
  // take_pending_chat_peer, which also clears it.
  EXPECT_TRUE(env.events[0].second.is_null());

  EXPECT_EQ(env.answer("take_pending_chat_peer", Json::object()), "42");
  EXPECT_EQ(env.answer("take_pending_chat_peer", Json::object()), "null") << "taken once";
}

TEST(AlertCommands, PendingPeerLivesTenMinutes) {
  // A fixed time handed in as the clock makes the limit testable to the second: an age of 600 s is
  // still accepted, 601 s is not.
  constexpr std::int64_t kNow = 1'700'000'000;
  // Only too great an age rejects a time, so one in the future passes. The smallest 64-bit time is
  // the overflow case: kNow minus that value does not fit in 64 bits, and the peer must still
  // count as expired.
  struct Case {
    const char* what;
    std::optional<std::int64_t> peer, at;
    const char* answer;
  } cases[] = {
      {"stored 600 s ago", 7, kNow - 600, "7"},
      {"stored 601 s ago", 7, kNow - 601, "null"},
      {"stored in the future", 7, kNow + 3600, "7"},
      {"negative peer", -3, kNow, "null"},
      {"peer 0", 0, kNow, "null"},
      {"no time", 7, std::nullopt, "null"},
      {"time far in the past", 7, std::numeric_limits<std::int64_t>::min(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome home;
    test::LauncherApp app;
    ASSERT_TRUE(settings::update_settings([&](settings::LauncherSettings& s) {
                  s.pending_chat_peer_id = c.peer;
                  s.pending_chat_peer_at = c.at;
                }).ok());
    // Called directly and not through the dispatch, because only this way can the clock be passed
    // in.
    auto r = toast::take_pending_chat_peer(app, [] { return kNow; });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(json::write_compact(*r), c.answer);
    const auto after = settings::load_settings();
    // Both fields are cleared in every case, also when the answer is null, so an expired or
    // invalid peer is not examined again.
    EXPECT_FALSE(after.pending_chat_peer_id.has_value());
    EXPECT_FALSE(after.pending_chat_peer_at.has_value());
  }
}

TEST(AlertCommands, UnreadableSettingsFileGivesNoPeerAndLeavesTheFile) {
  test::TempHome home;
  test::LauncherApp app;
  const auto file = settings::settings_path();
  // Nothing has saved settings yet, so the folder may not exist.
  std::filesystem::create_directories(file.parent_path());
  test::spit(file, "{ not json");
  EXPECT_EQ(test::dispatch(app, "take_pending_chat_peer").value(), Json(nullptr));
  // Taking a peer normally rewrites the settings to clear it; here that must not replace the
  // unreadable file.
  EXPECT_EQ(test::slurp(file), "{ not json");
  // The click still brings the main window and tells the pages.
  std::vector<std::string> events;
  app.set_event_sink([&](std::string_view, std::string_view e, const Json&) { events.emplace_back(e); });
  // Peer 5 cannot be stored in this file, yet the command answers null and the event goes out.
  EXPECT_EQ(test::dispatch(app, "focus_main_from_toast", {{"peerId", 5}}).value(), Json(nullptr));
  EXPECT_EQ(events, std::vector<std::string>{"chat-notification-open"});
}

TEST(ToastQueueWithoutAWindow, ToastsWaitForTheNextPage) {
  test::TempHome home;
  test::LauncherApp app;
  // No toast sink is set here, unlike in AlertEnv, so the toast takes the real path through the
  // pop-up and its queue.
  app.manage<toast::ToastState>();
  // The second flag unlocks developer mode, without which send_test_notification would be refused
  // before reaching the queue.
  store(true, true);
  // The headless launcher cannot make the pop-up: the call says so and the toast waits.
  auto r = test::dispatch(app, "send_test_notification", {{"title", "a"}, {"body", "b"}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cannot create window `toast`"), std::string::npos) << r.error();
  EXPECT_EQ(app.manage<toast::ToastState>().last_toast_at, 0) << "no toast counts as up";
  // The page's ready call hands over the waiting toasts and empties the queue, so the second call
  // gets an empty list. A toast without a peer has no key for it in the JSON.
  EXPECT_EQ(test::dispatch(app, "toast_window_ready").value(),
            Json::parse(R"([{"id":0,"title":"a","body":"b","category":"test"}])"));
  EXPECT_EQ(test::dispatch(app, "toast_window_ready").value(), Json::array());
  // Without a pop-up the page's size and hide calls answer null and change nothing.
  EXPECT_EQ(test::dispatch(app, "show_toast_window", {{"width", NAN}, {"height", 10}}).value(), Json(nullptr));
  EXPECT_EQ(test::dispatch(app, "hide_toast_window").value(), Json(nullptr));
  EXPECT_EQ(test::dispatch(app, "set_unread_badge", {{"count", 3}}).value(), Json(nullptr));
}

}  // namespace
}  // namespace vl
