// The pop-up's rules that need no window: where it goes on a monitor, how the page's size is
// clamped, the queue that waits for the page, the remembered size, the watchdog's threshold on
// an injected clock, and how alert texts are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "desktop/headless.h"
#include "support/loop_clock.h"
#include "toast/alerts.h"
#include "toast/placement.h"
#include "toast/toast.h"

using namespace vl;
using namespace vl::toast;

TEST(ToastPlacement, BottomRightOfTheMonitorInPhysicalPixels) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  struct Case {
    const char* what;
    desktop::MonitorInfo::Bounds monitor;
    double scale, w, h;
    int x, y;
  } cases[] = {
      {"full size at scale 1", {0, 0, 1920, 1080}, 1.0, 368, 392, 1920 - 368 - 16, 1080 - 392 - 56},
      {"scale 1.5", {0, 0, 1920, 1080}, 1.5, 368, 392, 1344, 408},
      {"second monitor to the right", {1920, 0, 1280, 1024}, 1.0, 300, 100, 1920 + 1280 - 300 - 16, 1024 - 100 - 56},
      {"monitor left of and above the primary", {-1280, -1024, 1280, 1024}, 1.0, 368, 392, -368 - 16, -392 - 56},
      {"too short: top edge", {0, 0, 800, 400}, 1.0, 368, 392, 800 - 368 - 16, 0},
      {"too narrow: left edge", {100, 0, 370, 1080}, 1.0, 368, 392, 100, 1080 - 392 - 56},
      {"smaller than the pop-up", {10, 20, 50, 50}, 1.0, 368, 392, 10, 20},
      {"a scale that rounds half away from zero", {0, 0, 1000, 1000}, 1.25, 2, 2, 1000 - 3 - 20, 1000 - 3 - 70},
      {"NaN scale gives a zero-sized pop-up and no margins", {0, 0, 1000, 1000}, NAN, 368, 392, 1000, 1000},
      {"huge scale saturates instead of wrapping", {0, 0, 1920, 1080}, 1e300, 368, 392, 0, 0},
      {"monitor at the far edge of the coordinate range",
       {kMax - 100, kMax - 100, 100, 100},
       1.0,
       10,
       10,
       kMax - 26,
       kMax - 66},
      {"monitor at the lowest coordinates",
       {kMin, kMin, 1920, 1080},
       1.0,
       368,
       392,
       kMin + 1920 - 384,
       kMin + 1080 - 448},
  };
  for (const auto& c : cases) {
    const auto p = toast_position(c.monitor, c.scale, c.w, c.h);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
  }
}

TEST(ToastPlacement, RequestedSidesAreClamped) {
  struct Case {
    double requested, largest, want;
  } cases[] = {
      {NAN, 368, 368},  {INFINITY, 368, 368}, {-INFINITY, 392, 392}, {0.5, 368, 1},   {-4, 392, 1},
      {1000, 368, 368}, {1000, 392, 392},     {200.25, 368, 200.25}, {368, 368, 368},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_side(c.requested, c.largest), c.want) << c.requested;
}

namespace {
ToastPayload numbered(std::int64_t id) { return {id, "t" + std::to_string(id), "b", std::nullopt, std::nullopt}; }
}  // namespace

TEST(ToastQueue, KeepsTheNewestFiftyUntilThePageCallsIn) {
  ToastState state;
  const auto window = std::make_shared<int>(1);  // stands for the pop-up window: only its identity counts
  for (std::int64_t i = 1; i <= 51; ++i) EXPECT_EQ(state.admit(window, numbered(i)), ToastState::Plan::Queued);
  const auto taken = state.take_pending(window);
  ASSERT_EQ(taken.size(), 50u);
  EXPECT_EQ(taken.front().id, 2);
  EXPECT_EQ(taken.back().id, 51);
  EXPECT_TRUE(state.take_pending(window).empty());
}

TEST(ToastQueue, ReadyPageGetsToastsAtOnceUntilTheWindowGoes) {
  ToastState state;
  const auto window = std::make_shared<int>(1);
  (void)state.take_pending(window);
  EXPECT_EQ(state.admit(window, numbered(1)), ToastState::Plan::EmitNow);
  EXPECT_TRUE(state.take_pending(window).empty()) << "an emitted toast is not queued as well";
  // A missing window is made anew, with a page that has not called in.
  EXPECT_EQ(state.admit(nullptr, numbered(2)), ToastState::Plan::Queued);
  const auto remade = std::make_shared<int>(2);
  EXPECT_EQ(state.admit(remade, numbered(3)), ToastState::Plan::Queued);
  EXPECT_EQ(state.take_pending(remade).size(), 2u);
  // A reloaded page queues again until it calls in.
  state.page_gone();
  EXPECT_EQ(state.admit(remade, numbered(4)), ToastState::Plan::Queued);
}

// Two toasts at the moment the window is made again: the second caller found the window missing
// too, and is only admitted after the new page has called in. The new page stays ready, and the
// toasts after it go to it at once instead of waiting, unseen, for a call that never comes.
TEST(ToastQueue, ACallerThatFoundTheWindowMissingLeavesTheNewPageReady) {
  struct Case {
    const char* what;
    bool failed_creation;  // the late caller could make no window and found none
  } cases[] = {{"the late caller finds the window made by the first", false},
               {"the late caller's creation failed and it found no window", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToastState state;
    const auto remade = std::make_shared<int>(2);
    EXPECT_EQ(state.admit(remade, numbered(1)), ToastState::Plan::Queued);
    EXPECT_EQ(state.take_pending(remade).size(), 1u);  // the new page calls in
    const auto late = state.admit(c.failed_creation ? nullptr : remade, numbered(2));
    EXPECT_EQ(late, c.failed_creation ? ToastState::Plan::Queued : ToastState::Plan::EmitNow);
    EXPECT_EQ(state.admit(remade, numbered(3)), ToastState::Plan::EmitNow);
  }
}

TEST(ToastQueue, RememberedSize) {
  ToastState state;
  auto c = state.apply_size(300, 100);
  EXPECT_TRUE(c.was_hidden);
  EXPECT_FALSE(c.unchanged);
  c = state.apply_size(300, 100);
  EXPECT_TRUE(c.unchanged);
  c = state.apply_size(300, 101);
  EXPECT_FALSE(c.unchanged);
  EXPECT_FALSE(c.was_hidden);
  state.clear_size();
  EXPECT_TRUE(state.apply_size(300, 101).was_hidden) << "the first size after a hide shows the pop-up";
  // A show that failed forgets its size, so the same request tries again.
  state.forget_size(300, 101);
  EXPECT_FALSE(state.sized());
  EXPECT_TRUE(state.apply_size(300, 101).was_hidden);
}

TEST(ToastPayloadJson, OptionalKeysAreLeftOut) {
  EXPECT_EQ(numbered(7).to_json().dump(), R"({"id":7,"title":"t7","body":"b"})");
  ToastPayload chat{0, "Vantorel", "New private message", "chat", 42};
  EXPECT_EQ(chat.to_json().dump(),
            R"({"id":0,"title":"Vantorel","body":"New private message","category":"chat","peer_id":42})");
}

TEST(ToastWatchdog, HidesAPopUpUpMoreThanTwentySeconds) {
  struct Case {
    const char* what;
    std::int64_t last;
    bool sized;
    std::int64_t now;
    bool hidden;
  } cases[] = {
      {"21 s", 1000, true, 1021, true},
      {"exactly 20 s", 1000, true, 1020, false},
      {"no toast up", 0, true, 5000, false},
      {"pop-up hidden", 1000, false, 5000, false},
      {"clock far past the last toast", -1, true, std::numeric_limits<std::int64_t>::max(), true},
  };
  for (const auto& c : cases) {
    desktop::HeadlessApp app;
    std::int64_t now = c.now;
    auto& state = app.manage<ToastState>([&now] { return now; });
    if (c.sized) (void)state.apply_size(368, 392);
    state.last_toast_at = c.last;
    toast_watchdog_tick(app);
    EXPECT_EQ(!state.sized(), c.hidden || !c.sized) << c.what;
    EXPECT_EQ(state.last_toast_at == 0, c.hidden || c.last == 0) << c.what;
  }
}

// Toasts that waited for the page (a reload, a slow page) are handed over and shown long after
// they were raised: the pop-up gets its full 20 s from the showing, not from the raising.
TEST(ToastWatchdog, MeasuresFromTheShowingNotFromTheRaising) {
  desktop::HeadlessApp app;
  std::int64_t now = 1000;
  auto& state = app.manage<ToastState>([&now] { return now; });
  const auto window = std::make_shared<int>(1);
  ASSERT_EQ(state.admit(window, numbered(1)), ToastState::Plan::Queued);  // raised at 1000
  EXPECT_EQ(state.last_toast_at, 0) << "a toast that only waits is not up";
  now = 1030;
  ASSERT_EQ(state.take_pending(window).size(), 1u);  // the page calls in at 1030 and shows it
  (void)state.apply_size(368, 100);
  struct Tick {
    std::int64_t at;
    bool up;
  } ticks[] = {{1032, true}, {1050, true}, {1051, false}};
  for (const auto& t : ticks) {
    now = t.at;
    toast_watchdog_tick(app);
    EXPECT_EQ(state.sized(), t.up) << t.at;
  }
  // Shown again: measured from that showing; a toast handed to the page then starts it anew.
  now = 2000;
  (void)state.apply_size(368, 100);
  now = 2015;
  EXPECT_EQ(state.admit(window, numbered(2)), ToastState::Plan::EmitNow);
  now = 2030;
  toast_watchdog_tick(app);
  EXPECT_TRUE(state.sized());
  now = 2036;
  toast_watchdog_tick(app);
  EXPECT_FALSE(state.sized());
}

// The watchdog's loop looks at once and then every 2 s of its clock, and measures on that same
// clock: a pop-up shown at the start is hidden at the first look more than 20 s later.
TEST(ToastWatchdog, LooksEveryPeriodOfItsClock) {
  desktop::HeadlessApp app;
  test::TestLoopClock clock;
  auto& state = app.manage<ToastState>(seconds_of(clock));
  (void)state.apply_size(368, 100);
  std::thread loop([&] { run_toast_watchdog(app, clock, kWatchdogPeriod); });
  for (int s = 2; s <= 22; s += 2) {
    ASSERT_TRUE(clock.wait_blocked_at(clock.start + std::chrono::seconds(s))) << s;
    EXPECT_TRUE(state.sized()) << "after the look at " << s - 2 << " s";
    clock.advance(kWatchdogPeriod);
  }
  ASSERT_TRUE(clock.wait_blocked_at(clock.start + std::chrono::seconds(24)));
  EXPECT_FALSE(state.sized()) << "the look at 22 s hides it";
  clock.stop();
  loop.join();
  const auto ticks = clock.targets();
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_EQ(ticks[0], clock.start) << "the first look comes at once";
}

TEST(ToastWatchdog, WithoutStateNothingHappens) {
  desktop::HeadlessApp app;
  toast_watchdog_tick(app);
  hide_toast_window(app);
  show_toast_window(app, 100, 100);
  EXPECT_EQ(toast_window_ready(app), Json::array());
}

TEST(AlertTexts, CutToUnicodeScalarValues) {
  const std::string four(60 * 1, 'x');
  std::string emoji;
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
  struct Case {
    std::string text;
    std::size_t n;
    std::string want;
  } cases[] = {
      {std::string(61, 'a'), 60, std::string(60, 'a')},
      {std::string(60, 'a'), 60, std::string(60, 'a')},
      {emoji, 60, emoji},
      {emoji + "z", 60, emoji},
      {"h\xC3\xA9llo", 2, "h\xC3\xA9"},
      {"", 60, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_scalars(c.text, c.n), c.want) << c.text;
}
