// The settings drawer in the real launcher under Xvfb against the dev backend: after a real
// install from the hero card, the drawer verifies the installed files (all good, then one file
// cut short on disk), the main page's channel selector switches to Public Test and back, and
// the drawer is shown in English, German and Ukrainian. Every click is a real pointer click
// (xdotool) at the place the page reports for its target; a script in the page only watches.
//
// Screenshots of each step are kept in <build>/test-output/settings_drawer/.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "build_config.h"
#include "harness.h"
#include "support/archive_server.h"
#include "support/dev_backend.h"
#include "support/files.h"
#include "support/news_backend.h"
#include "support/release_backend.h"
#include "support/zip_writer.h"

namespace vl::desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "VL_SETTINGS ";
constexpr const char* kVersion = "1.4.0";
constexpr const char* kArchivePath = "/builds/Vantorel-1.4.0.zip";

// Runs in the main window's page: reports, whenever it changes, the places of the controls the
// test clicks and what the player sees of the drawer, the channel selector and the toast bar.
constexpr const char* kWatcher = R"JS(
  if (label !== "main") return null;
  const HERO = ["Install", "Update", "Play", "Launching", "Running", "Updating", "Unavailable"];
  const text = (el) => (el ? el.innerText.replace(/\s+/g, " ").trim() : null);
  const place = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const inView = r.width > 0 && r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), disabled: !!el.disabled, inView };
  };
  const buttons = (root) => [...(root || document).querySelectorAll("button")];
  let last = "";
  for (;;) {
    const drawer = document.querySelector("aside[role=dialog]");
    const drawerOpen = !!drawer && drawer.getAttribute("aria-hidden") !== "true";
    const inDrawer = drawerOpen ? drawer : null;
    const radios = [...document.querySelectorAll('[data-region="channel-selector"] [role=radio]')];
    const els = {
      hero: buttons().find((b) => HERO.includes(b.textContent.trim())),
      gear: document.querySelector("header nav > button:last-of-type"),
      verify: inDrawer && buttons(inDrawer).find((b) => /Verify game files|Checking game files/.test(b.textContent)),
      close: inDrawer && inDrawer.querySelector("button[aria-label]"),
      language: inDrawer && inDrawer.querySelector("button[aria-controls]"),
      lang_de: inDrawer && inDrawer.querySelector('[role=option][lang="de"]'),
      lang_uk: inDrawer && inDrawer.querySelector('[role=option][lang="uk"]'),
      live: radios.find((r) => r.textContent === "Live"),
      public_test: radios.find((r) => r.textContent === "Public Test"),
    };
    const targets = Object.fromEntries(Object.entries(els).map(([k, el]) => [k, place(el)]));
    const focus = Object.keys(els).find((k) => els[k] && els[k] === document.activeElement) || null;
    const state = {
      targets,
      hero: targets.hero ? document.querySelector("[data-region=hero-card]")?.innerText.replace(/\s+/g, " ") : null,
      drawerOpen,
      title: text(drawer && drawer.querySelector("h2")),
      verify: text(document.querySelector('[data-testid="verify-result"]')),
      checked: radios.filter((r) => r.getAttribute("aria-checked") === "true").map((r) => r.textContent),
      channelsBusy: radios.some((r) => r.disabled && r.getAttribute("aria-checked") !== "true"),
      toasts: [...document.querySelectorAll('[role="status"]')].map(text).filter((t) => t),
      lang: document.documentElement.lang,
      focus,
      switches: inDrawer ? inDrawer.querySelectorAll("[role=switch]").length : 0,
      height: innerHeight,
      scale: devicePixelRatio,
    };
    // Reported once the state has been drawn.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const line = JSON.stringify(state);
    if (line !== last) {
      console.log("VL_SETTINGS " + line);
      last = line;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
)JS";

bool clickable(const Json& s, const std::string& target) {
  const Json& t = s["targets"][target];
  return t.is_object() && t.value("inView", false) && !t.value("disabled", true);
}

bool has_toast(const Json& s, const std::string& text) {
  for (const auto& t : s["toasts"]) {
    if (t.is_string() && t.get<std::string>().find(text) != std::string::npos) return true;
  }
  return false;
}

std::string str(const Json& s, const char* key) { return s[key].is_string() ? s[key].get<std::string>() : ""; }

// A real pointer click in the middle of the target.
void click(const XSession& x, const std::string& window, const Json& state, const std::string& target) {
  ASSERT_TRUE(clickable(state, target)) << target << " cannot be clicked: " << state.dump();
  const Json& t = state["targets"][target];
  const double scale = state.value("scale", 1.0);
  const int cx = static_cast<int>(t["x"].get<int>() * scale);
  const int cy = static_cast<int>(t["y"].get<int>() * scale);
  x.run({"xdotool", "mousemove", "--window", window, std::to_string(cx), std::to_string(cy)});
  x.run({"xdotool", "click", "1"});
}

// Moves the keyboard focus to the target with Tab, as a keyboard user would (the page scrolls
// the focused control into view), and presses Enter on it. The keys go to the window that has
// the input focus (the launcher's, after the click that opened the drawer).
std::optional<Json> press_with_keyboard(const XSession& x, PageReports& page, const std::string& target) {
  for (int step = 0; step < 60; ++step) {
    auto now = page.latest();
    if (now && (*now)["focus"] == target) {
      x.run({"xdotool", "key", "Return"});
      return now;
    }
    x.run({"xdotool", "key", "Tab"});
    const Json before = now ? (*now)["focus"] : Json();
    page.wait_for([&](const Json& s) { return s["focus"] != before; }, 2s);
  }
  return std::nullopt;
}

// A screenshot once the window shows the page and has stopped changing: the web view paints
// after the page has reported its state, so two captures in a row must agree.
void shoot_settled(const XSession& x, const std::string& window, const fs::path& file) {
  const fs::path previous = file.string() + ".previous.png";
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    x.run({"import", "-window", window, previous.string()});
    std::string now = fs::exists(previous) ? vl::test::slurp(previous) : std::string();
    if (!now.empty() && now == last && looks_painted(previous)) {
      fs::rename(previous, file);
      return;
    }
    last = std::move(now);
    std::this_thread::sleep_for(250ms);
  }
  ADD_FAILURE() << "the window never showed a settled page: " << file;
}

std::string settings_branch(const fs::path& settings_file) {
  Json j = read_json_file(settings_file);
  return j.is_object() ? j.value("branch", "") : "";
}

TEST(SettingsDrawer, VerifiesAnInstallAndSwitchesToPublicTestAndBack) {
  const fs::path out = fresh_output_dir("settings_drawer");
  const TempDir work_dir("settingsdrawer");
  const fs::path& work = work_dir.path();

  // A small game build: three files.
  const std::map<std::string, std::string> files = {
      {vl::build::kGameExe, vl::test::slurp(VL_FAKE_GAME_PATH)},
      {"Data/pack0.pak", vl::test::text_bytes(256 * 1024, 3)},
      {"readme.txt", "Vantorel " + std::string(kVersion) + "\n"},
  };
  const fs::path zip = work / "release.zip";
  {
    vl::test::ZipWriter w(zip);
    w.add_dir("Data/");
    for (const auto& [name, data] : files) w.add_file(name, data, 8);
    w.finish();
  }
  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::NewsRoutes news(api);  // a healthy backend: no banner over the drawer
  vl::test::ArchiveServer archives;
  archives.serve(kArchivePath, vl::test::slurp(zip), {});
  vl::test::ReleaseSpec spec;
  spec.version = kVersion;
  spec.url = archives.url(kArchivePath);
  spec.bytes = vl::test::slurp(zip);
  releases.set_release("prod", vl::test::manifest_json(spec));
  // Public Test publishes the same build, under its own branch name.
  vl::test::ReleaseSpec public_test = spec;
  public_test.branch = "public_test";
  releases.set_release("public_test", vl::test::manifest_json(public_test));

  XSession x;
  LaunchOptions options = with_script(kWatcher);
  options.env = {
      {"VANTOREL_LAUNCHER_API_BASE", api.base_url()},
      {"VANTOREL_NEWS_API_BASE", api.base_url()},
      {"VANTOREL_CHAT_API_BASE", api.base_url()},
      {"LANGUAGE", "en"},
  };
  // Reduced motion: the drawer and the hero picture stand still, so places stay where reported.
  options.prepare = reduce_motion;
  LauncherRun run(x, options);
  PageReports page(run.process(), kMarker);
  const fs::path data = run.home() / "data" / "Vantorel";
  const fs::path settings_file = data / "Launcher" / "launcher_settings.json";

  const std::vector<std::string> windows = x.wait_for_windows("Vantorel Launcher");
  ASSERT_EQ(windows.size(), 1u) << run.process().output();
  const std::string win = windows[0];
  auto fail_text = [&] { return page.history() + "\nlauncher output:\n" + run.process().output(); };

  // A real install from the hero card.
  auto offered = page.wait_for(
      [](const Json& s) { return clickable(s, "hero") && str(s, "hero").find("Install 1.4.0") != std::string::npos; },
      kStartTimeout);
  ASSERT_TRUE(offered) << "no Install on the card:\n" << fail_text();
  click(x, win, *offered, "hero");
  auto installed = page.wait_for(
      [](const Json& s) { return clickable(s, "hero") && str(s, "hero").find("Installed 1.4.0") != std::string::npos; },
      120s);
  ASSERT_TRUE(installed) << "the install did not finish:\n" << fail_text();

  // The drawer opens from the gear and verifies the installed files.
  click(x, win, *installed, "gear");
  auto open = page.wait_for(
      [](const Json& s) {
        return s.value("drawerOpen", false) && clickable(s, "close") && s.value("switches", 0) == 3;
      },
      30s);
  ASSERT_TRUE(open) << "the drawer did not open:\n" << fail_text();
  shoot_settled(x, win, out / "1-drawer-en.png");
  ASSERT_TRUE(press_with_keyboard(x, page, "verify")) << "the verify row never took the focus:\n" << fail_text();
  const std::string all_ok = "All " + std::to_string(files.size()) + " files OK";
  auto verified =
      page.wait_for([&](const Json& s) { return str(s, "verify") == all_ok && clickable(s, "verify"); }, 60s);
  ASSERT_TRUE(verified) << "no \"" << all_ok << "\":\n" << fail_text();
  shoot_settled(x, win, out / "2-verified-en.png");

  // A file cut short on disk is found by the next verification.
  fs::resize_file(data / "Game" / "Data" / "pack0.pak", 1000);
  ASSERT_TRUE(press_with_keyboard(x, page, "verify")) << fail_text();
  auto mismatch = page.wait_for(
      [](const Json& s) { return str(s, "verify") == "1 file(s) missing or wrong size — please reinstall"; }, 60s);
  ASSERT_TRUE(mismatch) << "the cut file was not found:\n" << fail_text();
  shoot_settled(x, win, out / "3-mismatch-en.png");

  // Public Test from the main page, and back to Live.
  click(x, win, *mismatch, "close");
  auto closed =
      page.wait_for([](const Json& s) { return !s.value("drawerOpen", true) && clickable(s, "public_test"); }, 30s);
  ASSERT_TRUE(closed) << "the drawer did not close:\n" << fail_text();
  click(x, win, *closed, "public_test");
  auto on_public_test = page.wait_for(
      [](const Json& s) {
        return s["checked"] == Json::array({"Public Test"}) && !s.value("channelsBusy", true) &&
               has_toast(s, "Switched to Public Test branch") && clickable(s, "live");
      },
      60s);
  ASSERT_TRUE(on_public_test) << "no switch to Public Test:\n" << fail_text();
  EXPECT_EQ(settings_branch(settings_file), "public_test");
  shoot_settled(x, win, out / "4-public-test-en.png");
  click(x, win, *on_public_test, "live");
  auto on_live = page.wait_for(
      [](const Json& s) {
        return s["checked"] == Json::array({"Live"}) && !s.value("channelsBusy", true) &&
               has_toast(s, "Switched to Live branch") && clickable(s, "gear");
      },
      60s);
  ASSERT_TRUE(on_live) << "no switch back to Live:\n" << fail_text();
  EXPECT_EQ(settings_branch(settings_file), "prod");
  bool asked_public_test = false;
  for (const auto& m : api.requests_for(vl::test::kManifestPath)) {
    asked_public_test |= m.param("branch").value_or("") == "public_test";
  }
  EXPECT_TRUE(asked_public_test) << "the status of Public Test was never checked";

  // The drawer in German and in Ukrainian.
  click(x, win, *on_live, "gear");
  struct Lang {
    const char* code;
    const char* target;
    const char* shot;
  };
  for (const Lang& lang : {Lang{"de", "lang_de", "5-drawer-de.png"}, Lang{"uk", "lang_uk", "6-drawer-uk.png"}}) {
    ASSERT_TRUE(page.now_or_next(
        [](const Json& s) { return s.value("drawerOpen", false) && s.value("switches", 0) == 3; }, 30s))
        << fail_text();
    ASSERT_TRUE(press_with_keyboard(x, page, "language")) << fail_text();
    ASSERT_TRUE(page.wait_for([&](const Json& s) { return s["targets"][lang.target].is_object(); }, 30s))
        << "no language list:\n"
        << fail_text();
    ASSERT_TRUE(press_with_keyboard(x, page, lang.target)) << fail_text();
    auto switched =
        page.wait_for([&](const Json& s) { return str(s, "lang") == lang.code && !clickable(s, lang.target); }, 30s);
    ASSERT_TRUE(switched) << "the page did not switch to " << lang.code << ":\n" << fail_text();
    shoot_settled(x, win, out / lang.shot);
  }
}

}  // namespace
}  // namespace vl::desktop_test
