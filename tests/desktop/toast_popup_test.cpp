// The toast pop-up in the real launcher under Xvfb, openbox and xcompmgr, with its real page:
// toasts reach the page (at most three cards), the page's size puts the pop-up at the bottom
// right of the main window's monitor without taking the focus, the page hides it after the
// cards' life, and the watchdog hides one whose page stopped; toasts raised while the pop-up's
// page is away wait for the next page; a click on a chat toast brings the main window forward
// with the pending peer; the unread badge changes the main window's icon.
#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"
#include "settings/settings.h"
#include "startup_fixture.h"
#include "support/settings_env.h"

namespace vl::desktop_test {
namespace {

// The harness's screen.
constexpr int kScreenWidth = 1600, kScreenHeight = 1200;

// Helpers every test script starts with: the page channel, waiting on a condition, the toast
// page's cards and its stack's size.
constexpr const char* kPrelude = R"JS(
  const ipc = window.__VANTOREL_IPC__;
  // The scripts stop the page's own timers (a page that hangs): waiting keeps its own.
  const pause = window.setTimeout.bind(window);
  const until = async (cond) => { while (!cond()) await new Promise((r) => pause(r, 50)); };
  const cards = () => [...document.querySelectorAll('[data-testid="toast-card"]')];
  const titles = () => cards().map((c) => c.querySelector("p").textContent);
  const entered = () => cards().length > 0 && cards().every((c) => c.dataset.entered === "true");
  const stack = () => document.querySelector('[data-testid="toast-stack"]');
  const viewReady = () => document.querySelector('[data-view="toast"][data-ready="true"]') !== null;
)JS";

LaunchOptions toast_run(const std::string& script) {
  LaunchOptions options = with_script(std::string(kPrelude) + script);
  options.prepare = [](const std::filesystem::path& root) {
    vl::test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.dev_mode_unlocked = true; }).ok());
  };
  return options;
}

std::optional<std::string> wait_window(const XSession& x, const std::string& title) {
  std::optional<std::string> id;
  eventually([&] {
    auto ids = x.find_windows(title);
    if (!ids.empty()) id = ids.front();
    return id.has_value();
  });
  return id;
}

// The JSON after marker on the first output line that holds it (the page's console goes to the
// launcher's standard output).
bool active_is(const XSession& x, const std::string& id) {
  std::string active = x.run({"xdotool", "getactivewindow"});
  return active.substr(0, active.find('\n')) == id;
}

// The main page raises four toasts once its window is active; the pop-up's page reports its
// three cards and its stack's size, waits until its cards are gone, then raises one more and
// stops its timers (a page that no longer runs): only the watchdog hides that one.
constexpr const char* kLifeScript = R"JS(
  if (label === "main") {
    await until(() => document.hasFocus());
    for (const t of ["T1", "T2", "T3", "T4"]) {
      await ipc.invoke("send_test_notification", { title: t, body: "body of " + t });
    }
    return "raised";
  }
  if (label !== "toast") return null;
  let seen = "";
  await until(() => {
    const now = JSON.stringify(titles()) + (entered() ? " entered" : "");
    if (now !== seen) console.log("VL_TITLES " + (seen = now));
    return now === '["T2","T3","T4"] entered';
  });
  await document.fonts.ready;
  console.log("VL_STACK " + JSON.stringify({ titles: titles(), width: stack().offsetWidth, height: stack().offsetHeight }));
  await until(() => cards().length === 0);
  await new Promise((r) => pause(r, 1000));
  window.setTimeout = () => 0;
  await ipc.invoke("send_test_notification", { title: "Stuck", body: "the page stopped" });
  await until(() => titles().includes("Stuck") && entered());
  return "stalled";
)JS";

TEST(ToastPopup, ThreeCardsBottomRightWithoutFocusHiddenByThePageOrTheWatchdog) {
  XSession x(true);
  LauncherRun run(x, toast_run(kLifeScript));
  auto main = wait_window(x, kMainTitle);
  ASSERT_TRUE(main) << run.process().output();
  x.run({"xdotool", "windowactivate", "--sync", *main});
  ASSERT_EQ(run.result("main"), "raised");

  auto stack = console_json(run.process(), "VL_STACK ");
  ASSERT_TRUE(stack && stack->is_object()) << run.process().output();
  EXPECT_EQ((*stack)["titles"], Json::parse(R"(["T2","T3","T4"])"));
  const int w = (*stack)["width"], h = (*stack)["height"];
  EXPECT_EQ(w, 368);
  auto popup = wait_window(x, "Vantorel");
  ASSERT_TRUE(popup) << run.process().output();
  // 16 px from the right, 56 px from the bottom of the main window's monitor, at scale 1.
  EXPECT_TRUE(eventually([&] {
    auto g = x.geometry(*popup);
    return g && g->x == kScreenWidth - w - 16 && g->y == kScreenHeight - h - 56 && g->width == w && g->height == h;
  })) << x.run({"xwininfo", "-id", *popup});
  EXPECT_TRUE(active_is(x, *main)) << "showing the pop-up took the focus";
  const std::string state = xprop(x, *popup, "_NET_WM_STATE");
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
  // A notification pop-up to the window manager, not an ordinary window it would arrange.
  const std::string type = xprop(x, *popup, "_NET_WM_WINDOW_TYPE");
  EXPECT_NE(type.find("_NET_WM_WINDOW_TYPE_NOTIFICATION"), std::string::npos) << type;
  EXPECT_EQ(output_contains(run.process(), "no compositor runs"), false) << "xcompmgr did not start";

  // The cards' life ends and the page hides the pop-up itself.
  EXPECT_TRUE(eventually([&] { return x.find_windows("Vantorel").empty(); }, 60s));
  EXPECT_FALSE(output_contains(run.process(), "force-hiding"));

  // A page that stopped leaves its pop-up up: the watchdog hides it a little after 20 s.
  ASSERT_EQ(run.result("toast", 120s), "stalled");
  ASSERT_TRUE(wait_window(x, "Vantorel")) << run.process().output();
  EXPECT_TRUE(eventually([&] { return x.find_windows("Vantorel").empty(); }, 90s));
  EXPECT_TRUE(eventually([&] { return output_contains(run.process(), "force-hiding"); }, 30s))
      << run.process().output();
}

// A toast raised at start-up, at the main page's load: the pop-up's page starts loading only
// once the main page has marked its first complete frame, and then shows the toast, which waited
// for it. The main script marks the frame itself (the earliest mark counts, whoever set it).
constexpr const char* kStartUpScript = R"JS(
  if (label === "main") {
    performance.mark("vantorel:first-right-frame");
    const [first] = performance.getEntriesByName("vantorel:first-right-frame", "mark");
    await ipc.invoke("send_test_notification", { title: "Early", body: "raised at start-up" });
    return performance.timeOrigin + first.startTime;
  }
  if (label !== "toast") return null;
  await until(() => titles().includes("Early") && entered());
  return { titles: titles(), started: performance.timeOrigin };
)JS";

TEST(ToastPopup, AToastRaisedAtStartUpIsShownByThePageLoadedAfterTheMainPagesFirstFrame) {
  XSession x(true);
  LauncherRun run(x, toast_run(kStartUpScript));
  const Json marked = run.result("main");
  ASSERT_TRUE(marked.is_number()) << run.process().output();
  const Json shown = run.result("toast");
  ASSERT_TRUE(shown.is_object()) << run.process().output();
  EXPECT_EQ(shown["titles"], Json::parse(R"(["Early"])"));
  EXPECT_GE(shown["started"].get<double>(), marked.get<double>())
      << "the pop-up's page started before the main page's first frame";
  EXPECT_TRUE(output_contains(run.process(), "window main: first frame shown (marked by the page)"))
      << run.process().output();
}

// The main window's monitor, when the screen is split into two monitors (RandR 1.5): the pop-up
// goes to the bottom right of the left one, where the main window is, not of the screen.
constexpr const char* kMonitorScript = R"JS(
  if (label === "main") {
    let presses = 0;
    window.addEventListener("keydown", (e) => { if (e.key === "Shift") presses++; });
    console.log("VL_MAIN_LISTENING");
    await until(() => presses > 0);
    await ipc.invoke("send_test_notification", { title: "Left", body: "on the main window's monitor" });
    return "raised";
  }
  if (label !== "toast") return null;
  await until(() => titles().includes("Left") && entered());
  await document.fonts.ready;
  return { width: stack().offsetWidth, height: stack().offsetHeight };
)JS";

TEST(ToastPopup, PlacedOnTheMainWindowsMonitor) {
  XSession x;
  x.run({"xrandr", "--setmonitor", "VL-LEFT", "800/211x1200/317+0+0", "screen"});
  x.run({"xrandr", "--setmonitor", "VL-RIGHT", "800/211x1200/317+800+0", "none"});
  const std::string monitors = x.run({"xrandr", "--listmonitors"});
  if (monitors.find("VL-RIGHT") == std::string::npos) {
    GTEST_SKIP() << "this X server keeps no monitors set with xrandr --setmonitor (RandR monitors of Xvfb): "
                 << (monitors.empty() ? "xrandr is missing" : monitors);
  }
  LauncherRun run(x, toast_run(kMonitorScript));
  auto main = wait_window(x, kMainTitle);
  ASSERT_TRUE(main) << run.process().output();
  x.run({"xdotool", "windowmove", "--sync", *main, "0", "0"});
  ASSERT_TRUE(eventually([&] { return output_contains(run.process(), "VL_MAIN_LISTENING"); }));
  press_on(x, *main, "shift");
  ASSERT_EQ(run.result("main"), "raised");
  const Json size = run.result("toast");
  const int w = size["width"], h = size["height"];
  auto popup = wait_window(x, "Vantorel");
  ASSERT_TRUE(popup);
  EXPECT_TRUE(eventually([&] {
    auto g = x.geometry(*popup);
    return g && g->x == 800 - w - 16 && g->y == kScreenHeight - h - 56;
  })) << x.run({"xwininfo", "-id", *popup})
      << monitors;
}

// The pop-up's page goes away (another of the launcher's files is shown in its window) once it
// has called in; a toast raised then must wait for the next page, which is brought back only
// after the toast was raised: it shows the toast from the queue it is handed.
constexpr const char* kAwayScript = R"JS(
  if (label === "main") {
    await until(() => localStorage.getItem("vl-away") === "1");
    await ipc.invoke("send_test_notification", { title: "While away", body: "queued" });
    localStorage.setItem("vl-raised", "1");
    return "raised";
  }
  if (label !== "toast") return null;
  if (location.pathname.endsWith(".png")) {
    localStorage.setItem("vl-away", "1");
    await until(() => localStorage.getItem("vl-raised") === "1");
    location.href = "/index.html?view=toast";
    return "away";
  }
  if (localStorage.getItem("vl-away") !== "1") {
    await until(viewReady);
    location.href = "/brand/wordmark.png";
    return "first";
  }
  await until(() => cards().length > 0);
  return { back: titles() };
)JS";

TEST(ToastPopup, AToastRaisedWhileThePageIsAwayWaitsForTheNextPage) {
  XSession x;
  LauncherRun run(x, toast_run(kAwayScript));
  ASSERT_EQ(run.result("main"), "raised");
  auto back = run.process().wait_line(R"(VANTOREL_TEST_RESULT toast {"back":)", kStartTimeout);
  ASSERT_TRUE(back) << run.process().output();
  const Json got = Json::parse(back->substr(std::string("VANTOREL_TEST_RESULT toast ").size()));
  EXPECT_EQ(got["back"], Json::parse(R"(["While away"])"));
}

// A chat toast (sent to the pop-up's page as the back end sends it) stays up; the player, busy
// in another program, clicks it: the main window comes forward and collects the peer once.
constexpr const char* kClickScript = R"JS(
  if (label === "main") {
    let opened = 0;
    ipc.onEvent((name) => { if (name === "chat-notification-open") opened++; });
    await until(() => document.hasFocus());
    localStorage.setItem("vl-main-waiting", "1");
    await until(() => opened > 0);
    const first = await ipc.invoke("take_pending_chat_peer");
    const second = await ipc.invoke("take_pending_chat_peer");
    return { peers: [first, second] };
  }
  if (label !== "toast") return null;
  await until(viewReady);
  await until(() => localStorage.getItem("vl-main-waiting") === "1");
  // The card stays until it is clicked: its life never starts. The page's other timers (the
  // hide after the click) run again once the card is up.
  window.setTimeout = () => 0;
  await ipc.invoke("plugin:event|emit", { event: "toast://show",
    payload: { id: 0, title: "Vantorel", body: "New private message", category: "chat", peer_id: 42 } });
  await until(entered);
  window.setTimeout = pause;
  return "shown";
)JS";

TEST(ToastPopup, ClickingAChatToastBringsTheMainWindowWithThePeerOnce) {
  XSession x;
  LauncherRun run(x, toast_run(kClickScript));
  auto main = wait_window(x, kMainTitle);
  ASSERT_TRUE(main) << run.process().output();
  x.run({"xdotool", "windowactivate", "--sync", *main});
  ASSERT_EQ(run.result("toast"), "shown");
  auto popup = wait_window(x, "Vantorel");
  ASSERT_TRUE(popup);

  // Another program has the focus when the player clicks.
  Child other({"xlogo", "-title", "vl-other"}, {{"DISPLAY", x.display()}}, false);
  auto other_id = wait_window(x, "vl-other");
  ASSERT_TRUE(other_id);
  x.run({"xdotool", "windowactivate", "--sync", *other_id});
  ASSERT_TRUE(eventually([&] { return active_is(x, *other_id); }));

  auto g = x.geometry(*popup);
  ASSERT_TRUE(g);
  x.run({"xdotool", "mousemove", "--window", *popup, std::to_string(g->width / 2), std::to_string(g->height / 2),
         "click", "1"});
  const Json got = run.result("main");
  EXPECT_EQ(got["peers"], Json::parse("[42, null]"));
  EXPECT_TRUE(eventually([&] { return active_is(x, *main); })) << "the main window did not come forward";
  // The clicked card is gone, and so is the pop-up.
  EXPECT_TRUE(eventually([&] { return x.find_windows("Vantorel").empty(); }, 30s));
}

// ARGB pixels of the largest icon in the window's icon list (_NET_WM_ICON), row by row.
struct Icon {
  int size = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y * size + x)]; }
};

std::optional<Icon> largest_icon(const XSession& x, const std::string& id) {
  // -len: the whole list (xprop reads the first 250,000 bytes of a property by default).
  std::string text = x.run({"xprop", "-len", "4000000", "-id", id, "-notype", "32c", "_NET_WM_ICON"});
  auto eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::vector<std::uint32_t> values;
  std::istringstream in(text.substr(eq + 1));
  for (std::string item; std::getline(in, item, ',');) values.push_back(static_cast<std::uint32_t>(std::stoul(item)));
  std::optional<Icon> best;
  for (std::size_t i = 0; i + 2 <= values.size();) {
    const auto w = values[i], h = values[i + 1];
    if (w == 0 || w != h || i + 2 + w * h > values.size()) return std::nullopt;
    if (!best || static_cast<int>(w) > best->size) {
      best = Icon{static_cast<int>(w),
                  std::vector<std::uint32_t>(values.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                             values.begin() + static_cast<std::ptrdiff_t>(i + 2 + w * h))};
    }
    i += 2 + w * h;
  }
  return best;
}

std::string argb_text(std::uint32_t p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", p);
  return buf;
}

// The main page sets each count once the test has read the icon of the one before: the test
// says so with a Shift key press in the main window.
constexpr const char* kBadgeScript = R"JS(
  if (label !== "main") return null;
  let presses = 0;
  window.addEventListener("keydown", (e) => { if (e.key === "Shift") presses++; });
  // The page puts the badge to its own count (0) when its view mounts, in the same round of
  // effects that asks for the version: once the footer shows the version, that call has gone.
  await until(() => /\d/.test(document.querySelector("footer")?.textContent ?? ""));
  await until(() => document.hasFocus());
  const answers = [];
  for (const [i, count] of [3, 0, 250, -1].entries()) {
    await until(() => presses >= i);
    answers.push(await ipc.invoke("set_unread_badge", { count }));
    console.log("VL_BADGE_SET " + i);
  }
  return answers;
)JS";

// Red, white or anything else, from the icon's ARGB pixel.
std::string colour_of(std::uint32_t p) {
  const int a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  if (a < 250) return "clear";
  if (r > 200 && g < 80 && b < 100) return "red";
  if (r > 240 && g > 240 && b > 240) return "white";
  return "other";
}

TEST(UnreadBadge, ARedDotOnTheMainWindowsIconUntilTheCountIsZero) {
  XSession x;
  LauncherRun run(x, toast_run(kBadgeScript));
  auto main = wait_window(x, kMainTitle);
  ASSERT_TRUE(main) << run.process().output();
  x.run({"xdotool", "windowactivate", "--sync", *main});
  ASSERT_TRUE(eventually([&] { return largest_icon(x, *main).has_value(); }));
  const Icon plain = *largest_icon(x, *main);
  // The dot sits over the icon's lower right quarter as an overlay of half the icon's size: its
  // red core at that quarter's centre, a white ring round it (13 of the overlay's 32 px out).
  const struct { bool dot; } steps[] = {{true}, {false}, {true}, {false}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("count step " + std::to_string(i));
    if (i > 0) press_on(x, *main, "shift");
    ASSERT_TRUE(eventually([&] { return output_contains(run.process(), "VL_BADGE_SET " + std::to_string(i)); }))
        << run.process().output();
    std::optional<Icon> icon;
    auto centre = [&] { return icon->size * 3 / 4; };
    EXPECT_TRUE(eventually([&] {
      icon = largest_icon(x, *main);
      return icon && (colour_of(icon->at(centre(), centre())) == "red") == steps[i].dot;
    })) << (icon ? argb_text(icon->at(centre(), centre())) : "no icon");
    if (!icon) continue;
    if (steps[i].dot) {
      const int ring = centre() - icon->size * 13 / 64;
      EXPECT_EQ(colour_of(icon->at(centre(), ring)), "white") << argb_text(icon->at(centre(), ring));
      // Away from the dot the default icon shows (scaled to the badge's size).
      for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.25, 0.3}, std::pair{0.05, 0.05}}) {
        const auto badge_px = icon->at(static_cast<int>(fx * icon->size), static_cast<int>(fy * icon->size));
        const auto plain_px = plain.at(static_cast<int>(fx * plain.size), static_cast<int>(fy * plain.size));
        EXPECT_EQ(colour_of(badge_px), colour_of(plain_px)) << fx << "," << fy;
      }
    } else {
      EXPECT_EQ(icon->argb, plain.argb) << "the default icon came back";
    }
  }
  EXPECT_EQ(run.result("main"), Json::parse("[null, null, null, null]"));
}

}  // namespace
}  // namespace vl::desktop_test
