// The launcher's main window as a player sees it: it opens on the embedded page, the page's
// module script runs, the window has its configured size limits and place, its icon in several
// sizes and the class the desktop entry names, and the screen shows the page (not a blank window).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>

#include "harness.h"
#include "startup_fixture.h"
#include "support/dev_backend.h"
#include "support/files.h"

namespace vl::desktop_test {
namespace {

constexpr const char* kPageProbe = R"JS(
  const root = () => document.getElementById("root");
  for (let i = 0; i < 400 && !(root() && root().childElementCount > 0); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  const ipc = window.__VANTOREL_IPC__;
  const d = Object.getOwnPropertyDescriptor(window, "__VANTOREL_IPC__");
  let replaced = false;
  try { window.__VANTOREL_IPC__ = {}; replaced = window.__VANTOREL_IPC__ !== ipc; } catch (e) {}
  return {
    label,
    href: location.href,
    rootChildren: root() ? root().childElementCount : -1,
    moduleScripts: [...document.querySelectorAll('script[type="module"]')].map((s) => s.getAttribute("src")),
    hasIpc: !!ipc,
    frozen: Object.isFrozen(ipc),
    writable: d ? d.writable : null,
    configurable: d ? d.configurable : null,
    replaced,
    key: ipc ? ipc.key : null,
    toastMarked: document.documentElement.classList.contains("toast-window"),
    secure: window.isSecureContext,
  };
)JS";

// The sizes of the images in the window's icon list (_NET_WM_ICON: width, height, pixels ...).
std::vector<int> icon_sizes(const XSession& x, const std::string& id) {
  // -len: the whole list (xprop reads the first 250,000 bytes of a property by default).
  const std::string text = x.run({"xprop", "-len", "4000000", "-id", id, "-notype", "32c", "_NET_WM_ICON"});
  const auto eq = text.find('=');
  if (eq == std::string::npos) return {};
  std::vector<unsigned long> values;
  std::istringstream in(text.substr(eq + 1));
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
  std::vector<int> sizes;
  for (std::size_t i = 0; i + 2 <= values.size();) {
    const auto w = values[i], h = values[i + 1];
    if (w == 0 || w != h || i + 2 + w * h > values.size()) return {};
    sizes.push_back(static_cast<int>(w));
    i += 2 + w * h;
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

TEST(LauncherWindow, OpensOnTheEmbeddedPageWithItsConfiguredSize) {
  XSession x;
  LauncherRun run(x, with_script(kPageProbe));
  Json page = run.result("main");
  ASSERT_TRUE(page.is_object()) << run.process().output();

  EXPECT_EQ(page["href"], "vantorel://localhost/index.html");
  EXPECT_GT(page["rootChildren"].get<int>(), 0) << "the module script rendered nothing";
  ASSERT_EQ(page["moduleScripts"].size(), 1u);
  EXPECT_TRUE(std::regex_match(page["moduleScripts"][0].get<std::string>(), std::regex("/assets/[^/]+\\.js")));
  EXPECT_TRUE(page["hasIpc"].get<bool>());
  EXPECT_TRUE(page["frozen"].get<bool>());
  EXPECT_EQ(page["writable"], false);
  EXPECT_EQ(page["configurable"], false);
  EXPECT_FALSE(page["replaced"].get<bool>());
  EXPECT_TRUE(std::regex_match(page["key"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  EXPECT_FALSE(page["toastMarked"].get<bool>()) << "the main page is not the toast view";
  EXPECT_TRUE(page["secure"].get<bool>());

  // The window itself, as the X server sees it.
  const std::vector<std::string> ids = x.wait_for_windows("Vantorel Launcher");
  ASSERT_EQ(ids.size(), 1u);
  const std::string hints = x.run({"xprop", "-id", ids[0], "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("minimum size: 960 by 600"), std::string::npos) << hints;
  // Its icon in every size the launcher draws, so a panel or switcher that shows it larger than
  // 32 px picks a sharp one.
  EXPECT_EQ(icon_sizes(x, ids[0]), (std::vector<int>{16, 32, 48, 64, 128, 256}));
  // The desktop entry names the window's class, so docks and task bars put the window under the
  // entry's name and icon.
  const std::string entry = test::slurp(VL_TEST_SOURCE_DIR "/app/linux/app.vantorel.launcher.desktop.in");
  const auto key = entry.find("\nStartupWMClass=");
  ASSERT_NE(key, std::string::npos);
  const std::string wm_class = entry.substr(key + 16, entry.find('\n', key + 1) - key - 16);
  EXPECT_NE(x.run({"xprop", "-id", ids[0], "WM_CLASS"}).find("\"" + wm_class + "\""), std::string::npos) << wm_class;

  auto g = x.geometry(ids[0]);
  ASSERT_TRUE(g);
  // 1120 wide as configured; the page's auto-fit may change the height within the limits.
  EXPECT_EQ(g->width, 1120);
  EXPECT_GE(g->height, 600);
  EXPECT_LE(g->height, 1200);
  EXPECT_NEAR(g->x + g->width / 2, 800, 30) << "centred horizontally on the 1600-pixel screen";

  // The screen shows the page: the window's area is not one flat colour.
  std::optional<PixelStats> stats;
  const auto shot = run.home() / "screen.png";
  for (int i = 0; i < 60; ++i) {
    if (!x.screenshot(shot).empty()) stats = pixel_stats(shot, *g);
    if (stats && stats->stddev > 8) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(stats);
  EXPECT_GT(stats->stddev, 8) << "the window looks blank (mean grey " << stats->mean << ")";
}

// Whether every thread of the process is stopped (SIGSTOP has taken effect).
bool all_threads_stopped(int pid) {
  std::error_code ec;
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string stat = test::slurp(task.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') return false;
    ++threads;
  }
  return threads > 0;
}

// What the launcher has not drawn (just after its window maps, while its main thread is busy
// before the page's first frame) the X server fills with the window's own background: the
// page's dark colour, never black or what lay below. The launcher is stopped while a screen-wide
// window covers and uncovers its window (xrefresh, red): only the server can paint it then.
TEST(LauncherWindow, WhatTheLauncherHasNotDrawnShowsThePagesBackground) {
  XSession x;
  LauncherRun run(x, with_script("return true;"));
  const auto ids = x.wait_for_windows(kMainTitle);
  ASSERT_EQ(ids.size(), 1u) << run.process().output();
  const auto g = x.geometry(ids[0]);
  ASSERT_TRUE(g);
  const std::string pid_line = xprop(x, ids[0], "_NET_WM_PID");  // _NET_WM_PID(CARDINAL) = 1234
  const auto eq = pid_line.find('=');
  ASSERT_NE(eq, std::string::npos) << pid_line;
  const int pid = std::atoi(pid_line.c_str() + eq + 1);
  ASSERT_GT(pid, 0) << pid_line;

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const bool stopped = eventually([&] { return all_threads_stopped(pid); }, 30s);
  std::optional<PixelStats> stats;
  const auto shot = fresh_output_dir("launcher-undrawn") / "undrawn.png";
  if (stopped) {
    x.run({"xrefresh", "-solid", "red"});
    // The window's middle, clear of the window manager's frame.
    const WindowGeometry middle{g->x + g->width / 10, g->y + g->height / 10, g->width * 8 / 10, g->height * 8 / 10};
    if (!x.screenshot(shot).empty()) stats = pixel_stats(shot, middle);
  }
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(stopped) << "the launcher did not stop";
  ASSERT_TRUE(stats) << shot;
  // #231e41, the page's background (web/src/index.css), all over (no red left, no black).
  EXPECT_NEAR(stats->red, 0x23, 3) << shot;
  EXPECT_NEAR(stats->green, 0x1e, 3) << shot;
  EXPECT_NEAR(stats->blue, 0x41, 3) << shot;
  EXPECT_LT(stats->stddev, 2) << shot;
  EXPECT_TRUE(run.result("main").get<bool>()) << "the launcher did not go on";
}

TEST(LauncherWindow, EveryLoadGetsANewKey) {
  XSession x;
  // The page reloads itself once; each load reports its key.
  LauncherRun run(x, with_script(R"JS(
    const key = window.__VANTOREL_IPC__.key;
    const version = await window.__VANTOREL_IPC__.invoke("plugin:app|version");
    if (!sessionStorage.getItem("reloaded")) {
      sessionStorage.setItem("reloaded", key);
      setTimeout(() => location.reload(), 50);
      return { first: key, version };
    }
    return { second: key, previous: sessionStorage.getItem("reloaded"), version };
  )JS"));
  auto has_second = [&] {
    for (const auto& line : run.process().lines()) {
      if (line.rfind("VANTOREL_TEST_RESULT main ", 0) == 0 && line.find("\"second\"") != std::string::npos) return true;
    }
    return false;
  };
  for (auto until = std::chrono::steady_clock::now() + kStartTimeout;
       !has_second() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(has_second()) << run.process().output();
  std::string first, second, previous;
  for (const auto& line : run.process().lines()) {
    const std::string prefix = "VANTOREL_TEST_RESULT main ";
    if (line.rfind(prefix, 0) != 0) continue;
    Json r = Json::parse(line.substr(prefix.size()));
    EXPECT_EQ(r["version"], "0.5.12");
    if (r.contains("first")) first = r["first"];
    if (r.contains("second")) {
      second = r["second"];
      previous = r["previous"];
    }
  }
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(previous, first);
  EXPECT_EQ(second.size(), 32u);
  EXPECT_NE(second, first);
}

// A cross-origin page for the in-app browser's frame, served from loopback: a link that targets
// the window's top, filling the frame's top so a pointer click cannot miss it. It tells the page
// when it is ready and when its link was clicked.
constexpr const char* kForeignPage = R"HTML(<!doctype html>
<html><body style="margin:0;background:#fff">
<a id="leave" target="_top" href="http://nohost.vantorel.invalid/"
   style="display:block;height:200px;background:#fc3;font:32px sans-serif">Leave the launcher</a>
<script>
  document.getElementById("leave").addEventListener("click", () => {
    setTimeout(() => parent.postMessage({ clicked: true }, "*"), 0);
  });
  parent.postMessage({ ready: true }, "*");
</script>
</body></html>)HTML";

// Opens the wiki overlay, points its frame at the loopback page (the built-in wiki host does not
// resolve here) and reports "VL_NAV <state>" whenever the test moves to a next step (the step
// the test sets at /step); in each step after the first it tries to send the window elsewhere.
constexpr const char* kNavigationScript = R"JS(
  if (label !== "main") return null;
  const say = (s) => console.log("VL_NAV " + JSON.stringify(s));
  const until = async (f) => {
    for (let i = 0; i < 2400 && !f(); i++) await new Promise((r) => setTimeout(r, 50));
    return f();
  };
  let ready = false, clicked = false;
  addEventListener("message", (e) => {
    if (e.data && e.data.ready) ready = true;
    if (e.data && e.data.clicked) clicked = true;
  });
  const tile = await until(() => document.querySelector('[data-tile="wiki"]'));
  tile.click();
  const frame = await until(() => document.querySelector('[data-testid="in-app-browser"] iframe'));
  frame.src = "{frame}";
  await until(() => ready);
  const targets = ["about:blank", "http://nohost.vantorel.invalid/"];
  let step = -1, toldClick = false;
  for (;;) {
    const asked = await fetch("{step}").then((r) => r.json()).then((j) => j.step, () => step);
    if (asked !== step || (clicked && !toldClick)) {
      step = asked;
      toldClick = clicked;
      const r = frame.getBoundingClientRect();
      say({
        step, clicked, href: location.href, sandbox: frame.getAttribute("sandbox"),
        overlay: !!document.querySelector('[data-testid="in-app-browser"]'),
        x: Math.round(r.left + 60), y: Math.round(r.top + 60), scale: devicePixelRatio,
      });
      if (step >= 1 && step <= targets.length) location.href = targets[step - 1];
      if (step > targets.length) return { done: true };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
)JS";

// The first report of the navigation script that satisfies pred, from the launcher's output.
std::optional<Json> nav_report(const Child& c, const std::function<bool(const Json&)>& pred) {
  const std::string marker = "VL_NAV ";
  for (const auto& line : c.lines()) {
    auto at = line.find(marker);
    if (at == std::string::npos) continue;
    Json j = Json::parse(line.substr(at + marker.size()), nullptr, false);
    if (!j.is_discarded() && pred(j)) return j;
  }
  return std::nullopt;
}

// Every page the main window finished loading is one of the launcher's own.
void expect_only_own_pages(const Child& c) {
  for (const auto& line : c.lines()) {
    if (line.rfind("VANTOREL_TEST_LOADED main ", 0) != 0) continue;
    EXPECT_EQ(line.rfind("VANTOREL_TEST_LOADED main vantorel://localhost/", 0), 0u) << line;
  }
}

// The window keeps its page, whatever a frame or the page's script asks: a pointer click on a
// target=_top link in a cross-origin page inside the in-app browser, then the page's script
// sending the window to about:blank and to a host that does not resolve.
TEST(LauncherWindow, KeepsItsPageWhenAFrameOrAScriptSendsItElsewhere) {
  vl::test::DevBackend site;
  site.route("GET", "/frame.html", [](const vl::test::RecordedRequest&) {
    vl::test::Reply r = vl::test::Reply::text(kForeignPage);
    r.content_type = "text/html";
    return r;
  });
  std::atomic<int> step{0};
  site.route("GET", "/step", [&](const vl::test::RecordedRequest&) {
    vl::test::Reply r = vl::test::Reply::json(Json{{"step", step.load()}});
    r.headers.emplace_back("Access-Control-Allow-Origin", "*");
    return r;
  });

  XSession x;
  std::string script = kNavigationScript;
  script.replace(script.find("{frame}"), 7, site.url("/frame.html"));
  script.replace(script.find("{step}"), 6, site.url("/step"));
  LaunchOptions options = with_script(script);
  options.prepare = reduce_motion;
  for (const char* var : {"VANTOREL_NEWS_API_BASE", "VANTOREL_LAUNCHER_API_BASE", "VANTOREL_CHAT_API_BASE"}) {
    options.env[var] = "http://127.0.0.1:1";
  }
  LauncherRun run(x, options);
  Child& launcher = run.process();
  auto at_step = [&](int n) {
    std::optional<Json> r;
    eventually([&] { return (r = nav_report(launcher, [&](const Json& j) { return j["step"] == n; })).has_value(); },
               120s);
    return r;
  };

  const auto framed = at_step(0);
  ASSERT_TRUE(framed) << launcher.output();
  // The frame keeps scripts, forms and its own origin, and may not navigate the window.
  const std::string sandbox = (*framed)["sandbox"].is_string() ? (*framed)["sandbox"].get<std::string>() : "";
  EXPECT_NE(sandbox.find("allow-scripts"), std::string::npos) << sandbox;
  EXPECT_NE(sandbox.find("allow-same-origin"), std::string::npos) << sandbox;
  EXPECT_NE(sandbox.find("allow-forms"), std::string::npos) << sandbox;
  EXPECT_EQ(sandbox.find("allow-top-navigation"), std::string::npos) << sandbox;

  const auto windows = x.wait_for_windows(kMainTitle);
  ASSERT_FALSE(windows.empty());
  const double scale = (*framed)["scale"].get<double>();
  x.run({"xdotool", "windowactivate", "--sync", windows.front()});
  x.run({"xdotool", "mousemove", "--window", windows.front(),
         std::to_string(static_cast<int>((*framed)["x"].get<int>() * scale)),
         std::to_string(static_cast<int>((*framed)["y"].get<int>() * scale)), "click", "1"});
  ASSERT_TRUE(eventually(
      [&] { return nav_report(launcher, [](const Json& j) { return j["clicked"] == true; }).has_value(); }, 60s))
      << "the link in the frame was never clicked\n"
      << launcher.output();
  // The click's navigation has been dealt with once the web view refused the frame's top
  // navigation, or the launcher refused the window's, or the window went elsewhere.
  ASSERT_TRUE(eventually(
      [&] {
        return output_contains(launcher, "attempt to initiate navigation") ||
               output_contains(launcher, "refused to navigate") || output_contains(launcher, "kept the page") ||
               output_contains(launcher, "VANTOREL_TEST_LOADED main http");
      },
      60s))
      << launcher.output();

  // Each next step is asked for only once the previous attempt was refused; the page that
  // answers it is still the launcher's, with the overlay open.
  const std::vector<std::string> refusals = {"refused to navigate to about", "kept the page; http://nohost"};
  for (int n = 1; n <= static_cast<int>(refusals.size()) + 1; ++n) {
    step = n;
    const auto alive = at_step(n);
    ASSERT_TRUE(alive) << "the page did not answer step " << n << "\n" << launcher.output();
    EXPECT_EQ((*alive)["href"].get<std::string>().rfind("vantorel://localhost/", 0), 0u) << alive->dump();
    EXPECT_TRUE((*alive)["overlay"].get<bool>()) << alive->dump();
    if (n <= static_cast<int>(refusals.size())) {
      EXPECT_TRUE(eventually([&] { return output_contains(launcher, refusals[n - 1]); }, 60s))
          << refusals[n - 1] << "\n"
          << launcher.output();
    }
  }
  expect_only_own_pages(launcher);
}

TEST(LauncherWindow, WithoutADisplayTheStartFailsWith101) {
  const auto home = make_temp_dir("nodisplay");
  for (const char* sub : {"data", "config", "run", "home"}) std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  Child c({VL_LAUNCHER_PATH},
          {{"HOME", (home / "home").string()},
           {"XDG_DATA_HOME", (home / "data").string()},
           {"XDG_CONFIG_HOME", (home / "config").string()},
           {"XDG_RUNTIME_DIR", (home / "run").string()}},
          true);
  auto code = c.wait(60s);
  ASSERT_TRUE(code) << c.output();
  EXPECT_EQ(*code, 101) << c.output();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

}  // namespace
}  // namespace vl::desktop_test
