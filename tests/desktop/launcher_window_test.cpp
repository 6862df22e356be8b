// The launcher's main window as a player sees it: it opens on the embedded page, the page's
// module script runs, the window has its configured size limits and place, its icon in several
// sizes and the class the desktop entry names, and the screen shows the page (not a blank window).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "harness.h"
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
