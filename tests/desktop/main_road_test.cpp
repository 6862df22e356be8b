// The main road as a player walks it, in the real launcher under Xvfb against the dev backend:
// the hero card offers Install; a click installs with visible progress; the card offers Play;
// a click starts the game (the fake game, installed from the release's archive), the card says
// Running; the game's exit comes back as a toast and the playtime badge appears. Clicks are real
// pointer clicks (xdotool) at the button's place on screen; a script in the page only watches
// and reports what the card shows. Afterwards the back end's side is checked: the game folder,
// the install state, the requests the backend got and what the game was started with.
//
// Screenshots of each step are kept in <build>/test-output/main_road/.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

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

constexpr const char* kStateMarker = "VL_MAIN_ROAD ";
constexpr const char* kVersion = "1.4.0";
constexpr const char* kArchivePath = "/builds/Vantorel-1.4.0.zip";
constexpr int kGameExitCode = 3;

// Runs in the main window's page: reports the hero card as the player sees it (its button with
// its place on screen, its text, the toast bar) on the console whenever it changes. It never
// settles; the launcher is ended by the test.
constexpr const char* kCardWatcher = R"JS(
  if (label !== "main") return null;
  const LABELS = ["Install", "Update", "Play", "Launching", "Running", "Updating", "Unavailable"];
  const heroButton = () =>
    [...document.querySelectorAll("button")].find((b) => LABELS.includes(b.textContent.trim()));
  const text = (el) => (el ? el.innerText.replace(/\s+/g, " ").trim() : null);
  let last = "";
  for (;;) {
    const b = heroButton();
    const card = b ? b.closest("section") : null;
    let button = null;
    if (b) {
      const r = b.getBoundingClientRect();
      button = {
        text: b.textContent.trim(),
        disabled: b.disabled,
        x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height),
        inView: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth,
      };
    }
    const toasts = [...document.querySelectorAll('[role="status"], [role="alert"]')]
      .map(text).filter((t) => t);
    const state = JSON.stringify({
      button, card: text(card), toasts, scale: devicePixelRatio, focused: document.hasFocus(),
    });
    if (state !== last) {
      console.log("VL_MAIN_ROAD " + state);
      last = state;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
)JS";

std::string button_text(const Json& s) { return s["button"].is_object() ? s["button"].value("text", "") : ""; }
bool button_enabled(const Json& s) { return s["button"].is_object() && !s["button"].value("disabled", true); }
std::string card_text(const Json& s) { return s["card"].is_string() ? s["card"].get<std::string>() : ""; }
bool has_toast(const Json& s, const std::string& text) {
  for (const auto& t : s["toasts"]) {
    if (t.is_string() && t.get<std::string>().find(text) != std::string::npos) return true;
  }
  return false;
}

// A real pointer click in the middle of the card's button, once the window has the focus and
// the button still answers `ready`: the focus itself may start the page's refresh (which
// disables the button for a moment), so the click waits for the state after it. `seen` is the
// latest report (the page reports only changes).
void click_button(const XSession& x, const std::string& window, PageReports& card,
                  const std::function<bool(const Json&)>& ready, const Json& seen) {
  x.run({"xdotool", "windowactivate", "--sync", window});
  const auto clickable = [&](const Json& s) { return s.value("focused", false) && ready(s); };
  std::optional<Json> focused = clickable(seen) ? std::optional<Json>(seen) : card.wait_for(clickable, 60s);
  ASSERT_TRUE(focused) << "the window never had the focus with the button ready:\n" << card.history();
  const Json& state = *focused;
  const Json& b = state["button"];
  ASSERT_TRUE(b.is_object());
  ASSERT_TRUE(b.value("inView", false)) << "the button is outside the window: " << state.dump();
  const double scale = state.value("scale", 1.0);
  const int cx = static_cast<int>((b["x"].get<int>() + b["w"].get<int>() / 2.0) * scale);
  const int cy = static_cast<int>((b["y"].get<int>() + b["h"].get<int>() / 2.0) * scale);
  x.run({"xdotool", "mousemove", "--window", window, std::to_string(cx), std::to_string(cy)});
  x.run({"xdotool", "click", "1"});
}

struct Release {
  std::map<std::string, std::string> files;  // name in the archive -> content
  std::string zip;
};

// A small game build: the fake game as the game executable, some data of both kinds (stored
// noise and compressible text), large enough that a throttled download shows progress.
Release make_release(const fs::path& dir) {
  Release r;
  r.files[vl::build::kGameExe] = vl::test::slurp(VL_FAKE_GAME_PATH);
  r.files["Data/pack0.pak"] = vl::test::random_bytes(1536 * 1024, 7);
  r.files["Data/pack1.pak"] = vl::test::text_bytes(768 * 1024, 8);
  r.files["readme.txt"] = "Vantorel " + std::string(kVersion) + "\n";
  const fs::path zip = dir / "release.zip";
  {
    vl::test::ZipWriter w(zip);
    w.add_dir("Data/");
    for (const auto& [name, data] : r.files) w.add_file(name, data, name == "Data/pack0.pak" ? 0 : 8);
    w.finish();
  }
  r.zip = vl::test::slurp(zip);
  return r;
}

TEST(MainRoad, InstallThenPlayFromTheHeroCard) {
  const fs::path out = fresh_output_dir("main_road");
  const TempDir work_dir("mainroad");
  const fs::path& work = work_dir.path();
  const Release release = make_release(work);

  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::NewsRoutes news(api);  // a healthy backend: no banner over the card
  vl::test::ArchiveServer archives;
  vl::test::ArchiveBehaviour slow;
  slow.chunk_bytes = 32 * 1024;
  slow.chunk_interval = 80ms;  // about 6 s for the whole archive: the progress is seen
  archives.serve(kArchivePath, release.zip, slow);
  vl::test::ReleaseSpec spec;
  spec.version = kVersion;
  spec.url = archives.url(kArchivePath);
  spec.bytes = release.zip;
  releases.set_release("prod", vl::test::manifest_json(spec));

  const fs::path record = work / "game-record.jsonl";
  XSession x;
  LaunchOptions options = with_script(kCardWatcher);
  options.env = {
      {"VANTOREL_LAUNCHER_API_BASE", api.base_url()},
      {"VANTOREL_NEWS_API_BASE", api.base_url()},
      {"VANTOREL_CHAT_API_BASE", api.base_url()},
      {"LANGUAGE", "en"},
      // Longer than the 3.5 s after which the card says Running: a shorter game never shows it.
      {"FAKE_GAME_SLEEP_MS", "8000"},
      {"FAKE_GAME_EXIT_CODE", std::to_string(kGameExitCode)},
      {"FAKE_GAME_RECORD", record.string()},
  };
  // Reduced motion (GTK's animation switch, which the web view passes to the page): the hero
  // picture's pan keeps several cores busy in a web view without a GPU, and the walk must not
  // depend on how much CPU is left beside it.
  options.prepare = reduce_motion;
  LauncherRun run(x, options);
  PageReports card(run.process(), kStateMarker);
  const fs::path data = run.home() / "data" / "Vantorel";
  const fs::path game_dir = data / "Game";
  const fs::path state_file = data / "Launcher" / "state.json";
  const fs::path settings_file = data / "Launcher" / "launcher_settings.json";

  const std::vector<std::string> windows = x.wait_for_windows("Vantorel Launcher");
  ASSERT_EQ(windows.size(), 1u) << run.process().output();
  const std::string win = windows[0];

  // 1. The card offers Install for the published version.
  const auto install_offered = [](const Json& s) {
    return button_text(s) == "Install" && button_enabled(s) && card_text(s).find("Install 1.4.0") != std::string::npos;
  };
  auto offered = card.wait_for(install_offered, kStartTimeout);
  ASSERT_TRUE(offered) << "the card never offered Install 1.4.0; the page showed:\n"
                       << card.history() << "\nlauncher output:\n"
                       << run.process().output();
  EXPECT_FALSE(fs::exists(state_file)) << "nothing is installed yet";
  shoot(x, win, out / "1-install-offered.png");

  // 2. A click installs, with the progress on the card.
  click_button(x, win, card, install_offered, *offered);
  auto downloading = card.wait_for(
      [](const Json& s) {
        // Part of the way through, so the picture shows a download under way.
        static const std::regex kProgress(R"(Downloading (\d+)% · [0-9.]+ [KM]?B / 2\.\d MB)");
        std::smatch m;
        const std::string text = card_text(s);
        return button_text(s) == "Updating" && std::regex_search(text, m, kProgress) && std::stoi(m[1]) >= 10 &&
               std::stoi(m[1]) <= 80;
      },
      60s);
  ASSERT_TRUE(downloading) << "no download progress on the card after the click:\n" << card.history();
  EXPECT_FALSE(button_enabled(*downloading)) << "the button stays disabled while installing";
  shoot(x, win, out / "2-downloading.png");

  // 3. When it is done, the card offers Play for the installed version.
  const auto play_offered = [](const Json& s) {
    return button_text(s) == "Play" && button_enabled(s) && card_text(s).find("Installed 1.4.0") != std::string::npos;
  };
  auto playable = card.wait_for(play_offered, 120s);
  ASSERT_TRUE(playable) << "the card never offered Play after the install:\n"
                        << card.history() << "\nlauncher output:\n"
                        << run.process().output();
  shoot(x, win, out / "3-play-offered.png");

  // The back end's side of the install: the archive's files in the game folder, the state file
  // naming the version, the archive itself gone, and what the backend was asked.
  for (const auto& [name, content] : release.files) {
    const fs::path p = game_dir / name;
    ASSERT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(vl::test::slurp(p) == content) << "content differs: " << name;
  }
  EXPECT_NE(fs::status(game_dir / vl::build::kGameExe).permissions() & fs::perms::owner_exec, fs::perms::none);
  Json state = read_json_file(state_file);
  ASSERT_TRUE(state.is_object()) << vl::test::slurp(state_file);
  EXPECT_EQ(state.value("installed_version", ""), kVersion);
  EXPECT_EQ(state.value("installed_platform", ""), vl::build::kPlatformId);
  std::set<std::string> listed;
  for (const auto& f : state["file_manifest"]) listed.insert(f.value("path", ""));
  for (const auto& [name, content] : release.files)
    EXPECT_TRUE(listed.count(name)) << name << " missing from " << state.dump();
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(data / "Launcher" / "downloads", ec)) {
    EXPECT_FALSE(e.is_regular_file()) << "left in the download folder: " << e.path();
  }
  const auto manifests = api.requests_for(vl::test::kManifestPath);
  ASSERT_FALSE(manifests.empty());
  for (const auto& m : manifests) {
    EXPECT_EQ(m.param("branch").value_or(""), "prod");
    EXPECT_EQ(m.param("platform").value_or(""), vl::build::kPlatformId);
  }
  const auto hits = archives.hits();
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.back().path, kArchivePath);
  EXPECT_EQ(hits.back().status, 200);
  EXPECT_EQ(card_text(*playable).find("Played"), std::string::npos) << "no playtime before the first play";

  // 4. A click starts the game; the card says Running.
  click_button(x, win, card, play_offered, *playable);
  auto running = card.wait_for([](const Json& s) { return button_text(s) == "Running"; }, 60s);
  ASSERT_TRUE(running) << "the card never said Running:\n" << card.history() << "\n" << run.process().output();
  EXPECT_FALSE(button_enabled(*running));
  shoot(x, win, out / "4-running.png");

  // The game was started as the game, from its folder.
  Json started;
  for (int i = 0; i < 100 && !started.is_object(); ++i) {
    std::istringstream lines(vl::test::slurp(record));
    std::string first;
    if (std::getline(lines, first)) started = Json::parse(first, nullptr, false);
    if (!started.is_object()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(started.is_object()) << "the game left no record of its start";
  EXPECT_EQ(started["args"], Json::array({"--server-mode", "ReleaseHost"}));
  EXPECT_EQ(started["server_mode_env"], Json::array({"ReleaseHost"}));
  EXPECT_EQ(fs::weakly_canonical(started.value("cwd", "")), fs::weakly_canonical(game_dir));

  // 5. The game's exit comes back as a toast, the button offers Play again and the playtime badge
  // appears (the launcher may notice the end only at its next poll, up to 30 s late).
  const std::string exit_text = "Game exited with code " + std::to_string(kGameExitCode);
  auto exited = card.wait_for([&](const Json& s) { return has_toast(s, exit_text); }, 120s);
  ASSERT_TRUE(exited) << "no exit toast:\n" << card.history() << "\n" << run.process().output();
  auto play_again = [](const Json& s) {
    return button_text(s) == "Play" && button_enabled(s) && card_text(s).find("Played ") != std::string::npos;
  };
  auto after = play_again(*exited) ? exited : card.wait_for(play_again, 30s);
  ASSERT_TRUE(after) << "no Play and playtime after the exit:\n" << card.history();
  shoot(x, win, out / "5-exited.png");

  Json settings = read_json_file(settings_file);
  ASSERT_TRUE(settings.is_object());
  EXPECT_GE(settings.value("total_playtime_seconds", 0), 7) << settings.dump();
  EXPECT_TRUE(settings["last_played_at"].is_string()) << settings.dump();
  EXPECT_TRUE(settings["active_play_started_at"].is_null()) << settings.dump();
  std::istringstream lines(vl::test::slurp(record));
  int starts = 0;
  for (std::string l; std::getline(lines, l);) starts += l.empty() ? 0 : 1;
  EXPECT_EQ(starts, 1) << "the game was started once";
}

}  // namespace
}  // namespace vl::desktop_test
