// The pop-up's rules that need no window: where it goes on a monitor, how the page's size is
// clamped, the queue that waits for the page, the remembered size, the watchdog's threshold on
// an injected clock, and how alert texts are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/headless.h"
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
  for (std::int64_t i = 1; i <= 51; ++i) EXPECT_EQ(state.admit(true, numbered(i)), ToastState::Plan::Queued);
  const auto taken = state.take_pending();
  ASSERT_EQ(taken.size(), 50u);
  EXPECT_EQ(taken.front().id, 2);
  EXPECT_EQ(taken.back().id, 51);
  EXPECT_TRUE(state.take_pending().empty());
}

TEST(ToastQueue, ReadyPageGetsToastsAtOnceUntilTheWindowGoes) {
  ToastState state;
  (void)state.take_pending();
  EXPECT_EQ(state.admit(true, numbered(1)), ToastState::Plan::EmitNow);
  EXPECT_TRUE(state.take_pending().empty()) << "an emitted toast is not queued as well";
  // A missing window is made anew, with a page that has not called in.
  EXPECT_EQ(state.admit(false, numbered(2)), ToastState::Plan::Queued);
  EXPECT_EQ(state.admit(true, numbered(3)), ToastState::Plan::Queued);
  EXPECT_EQ(state.take_pending().size(), 2u);
  // A reloaded page queues again until it calls in.
  state.page_gone();
  EXPECT_EQ(state.admit(true, numbered(4)), ToastState::Plan::Queued);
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
    state.last_toast_at = c.last;
    if (c.sized) (void)state.apply_size(368, 392);
    toast_watchdog_tick(app);
    EXPECT_EQ(!state.sized(), c.hidden || !c.sized) << c.what;
    EXPECT_EQ(state.last_toast_at == 0, c.hidden || c.last == 0) << c.what;
  }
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
