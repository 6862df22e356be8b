// The whole launcher as a newcomer meets it, in one profile, against the sample backend program
// that scripts/run starts (vantorel-devserver): the first-run question, an install with its
// progress, a play and the exit toast, a sign-in, a news article and the wiki overlay, an
// announcement that arrives as a toast and then sits under the bell, a chat message out and
// the answer in, the window hidden to the tray with a message that comes as a toast whose click
// opens its conversation, the settings drawer (verify, Public Test and back, German), quit from
// the tray, and a restart that finds the player signed in, the game installed and German kept.
//
// The test process runs in a D-Bus session of its own with an unlocked keyring
// (tests/with-keyring); the launcher joins it, and the test plays the desktop's StatusNotifier
// watcher there. Clicks and typing are real X input (xdotool) at the places the page reports; a
// script in the pages only watches and reports. Screenshots of each step are kept in
// <build>/test-output/whole_road/.
#include <signal.h>

#include <httplib.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "harness.h"
#include "settings/settings.h"
#include "startup_fixture.h"
#include "status_notifier_watcher.h"
#include "support/files.h"
#include "support/settings_env.h"

namespace vl::desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "VL_ROAD ";
constexpr const char* kToastMarker = "VL_ROAD_TOAST ";
constexpr int kGameExitCode = 3;
// What the sample backend's always-online friend answers, and what it publishes late.
constexpr const char* kAnswer = "Got it! See you in the harbour.";
constexpr const char* kLateAnnouncement = "Double XP weekend";

// Runs in the main window's page and in the toast pop-up's. The main page reports, whenever it
// changes (and once it has been drawn), the places of the controls the test clicks and what the
// player sees of the card, the header, the dialogs, the chat panel and the drawer; the pop-up
// reports its cards. Neither ever settles; the launcher is ended by the test.
constexpr const char* kWatcher = R"JS(
  const text = (el) => (el ? el.innerText.replace(/\s+/g, " ").trim() : null);
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const tick = () => new Promise((r) => setTimeout(r, 100));
  if (label === "toast") {
    let last = "";
    for (;;) {
      const cards = [...document.querySelectorAll('[data-testid="toast-card"]')].map((c) => {
        const p = c.querySelectorAll("p");
        // At rest once its slide-in is over: the computed style follows a running transition.
        const style = getComputedStyle(c);
        const still = style.opacity === "1" && /^(none|matrix\(1, 0, 0, 1, 0, 0\))$/.test(style.transform);
        const r = c.getBoundingClientRect();
        const rect = [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * devicePixelRatio));
        return { title: text(p[0]), body: text(p[1]), shown: c.dataset.entered === "true" && still, rect };
      });
      await frame();
      const line = JSON.stringify({ cards });
      if (line !== last) console.log("VL_ROAD_TOAST " + (last = line));
      await tick();
    }
  }
  if (label !== "main") return null;
  const place = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const inView = r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 &&
      r.right <= innerWidth;
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), disabled: !!el.disabled, inView };
  };
  const buttons = (root) => (root ? [...root.querySelectorAll("button")] : []);
  const named = (root, name) => buttons(root).find((b) => b.getAttribute("aria-label") === name) || null;
  let last = "";
  for (;;) {
    const header = document.querySelector("header");
    const nav = header && header.querySelector("nav");
    const dialogs = [...document.querySelectorAll('[role="dialog"]')];
    const login = dialogs.find((d) => d.querySelector('input[type="email"]')) || null;
    const article = dialogs.find((d) => d.querySelector('[data-testid="news-article-body"]')) || null;
    const bellPanel = header ? header.querySelector('[role="dialog"]') : null;
    const chat = dialogs.find((d) => d.getAttribute("aria-label") === "Messages") || null;
    const drawer = document.querySelector("aside[role=dialog]");
    const inDrawer = drawer && drawer.getAttribute("aria-hidden") !== "true" ? drawer : null;
    const browser = document.querySelector('[data-testid="in-app-browser"]');
    const hero = document.querySelector('[data-testid="hero-action"]');
    const card = document.querySelector('[data-testid="news-card"]');
    const radios = [...document.querySelectorAll('[data-region="channel-selector"] [role=radio]')];
    const composer = chat && chat.querySelector("textarea");
    const els = {
      hero,
      signIn: buttons(header).find((b) => b.textContent.trim() === "Sign in"),
      email: login && login.querySelector('input[type="email"]'),
      password: login && login.querySelector('input[type="password"]'),
      account: header && header.querySelector('button[aria-haspopup="menu"]'),
      bell: named(nav, "Notifications"),
      chatButton: named(nav, "Messages"),
      gear: document.querySelector("header nav > button:last-of-type"),
      newsCard: card,
      articleClose: named(article, "Close"),
      wiki: document.querySelector('[data-tile="wiki"]'),
      browserClose: named(browser, "Close"),
      corvin: buttons(chat).find((b) => b.closest("li") && b.textContent.includes("Corvin")),
      composer,
      chatClose: named(chat, "Close"),
      verify: inDrawer && buttons(inDrawer).find((b) => /Verify game files|Checking game files/.test(b.textContent)),
      drawerClose: inDrawer && inDrawer.querySelector("button[aria-label]"),
      language: inDrawer && inDrawer.querySelector("button[aria-controls]"),
      lang_de: inDrawer && inDrawer.querySelector('[role=option][lang="de"]'),
      live: radios.find((r) => r.textContent === "Live"),
      public_test: radios.find((r) => r.textContent === "Public Test"),
    };
    const targets = Object.fromEntries(Object.entries(els).map(([k, el]) => [k, place(el)]));
    const focus = Object.keys(els).find((k) => els[k] && els[k] === document.activeElement) || null;
    const state = {
      targets,
      focus,
      action: hero ? hero.dataset.action : null,
      button: hero ? text(hero) : null,
      card: text(document.querySelector('[data-region="hero-card"]')),
      toasts: [...document.querySelectorAll('[role="status"], [role="alert"]')].map(text).filter((t) => t),
      account: text(els.account),
      badge: text(header && header.querySelector('[data-testid="bell-badge"]')),
      login: login ? { typed: els.email.value, passwordLength: els.password.value.length } : null,
      article: article ? text(article.querySelector("h2")) : null,
      news: document.querySelectorAll('[data-testid="news-card"]').length,
      newsTitle: card ? text(card.querySelector("h3")) : null,
      browser: browser ? browser.getAttribute("aria-label") : null,
      panel: bellPanel ? text(bellPanel) : null,
      chat: chat
        ? {
            peer: chat.querySelector('[aria-live="polite"]')?.getAttribute("aria-label") ?? null,
            typed: composer ? composer.value : null,
            bubbles: [...chat.querySelectorAll('[data-testid="chat-bubble"]')].map((b) => ({
              text: text(b.querySelector('[data-testid="chat-text"]')),
              status: b.dataset.status,
            })),
          }
        : null,
      drawerOpen: !!inDrawer,
      switches: inDrawer ? inDrawer.querySelectorAll("[role=switch]").length : 0,
      verify: text(document.querySelector('[data-testid="verify-result"]')),
      checked: radios.filter((r) => r.getAttribute("aria-checked") === "true").map((r) => r.textContent),
      channelsBusy: radios.some((r) => r.disabled && r.getAttribute("aria-checked") !== "true"),
      lang: document.documentElement.lang,
      focused: document.hasFocus(),
      visible: document.visibilityState === "visible",
      height: innerHeight,
      scale: devicePixelRatio,
    };
    await frame();
    const line = JSON.stringify(state);
    if (line !== last) console.log("VL_ROAD " + (last = line));
    await tick();
  }
)JS";

std::string str(const Json& s, const char* key) { return s[key].is_string() ? s[key].get<std::string>() : ""; }
bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}
bool has_toast(const Json& s, const std::string& text) {
  for (const auto& t : s["toasts"]) {
    if (t.is_string() && contains(t.get<std::string>(), text)) return true;
  }
  return false;
}
bool present(const Json& s, const std::string& target) { return s["targets"][target].is_object(); }
bool clickable(const Json& s, const std::string& target) {
  const Json& t = s["targets"][target];
  return t.is_object() && !t.value("disabled", true);
}
bool has_bubble(const Json& s, const std::string& text, const std::string& status = {}) {
  if (!s["chat"].is_object()) return false;
  for (const auto& b : s["chat"]["bubbles"]) {
    if (b.value("text", "") == text && (status.empty() || b.value("status", "") == status)) return true;
  }
  return false;
}
const Json* toast_card(const Json& s, const std::string& text) {
  for (const auto& c : s["cards"]) {
    if (c.value("shown", false) && (c.value("title", "") == text || c.value("body", "") == text)) return &c;
  }
  return nullptr;
}

// Beside the card at rest the pop-up is clear (black in a picture of the window alone): what the
// card left on its way in must not stay there as a trail. The strip starts past its shadow.
void expect_clear_beside(const fs::path& popup_png, const Json& card) {
  const Json& r = card["rect"];
  ASSERT_TRUE(r.is_array() && r.size() == 4) << card.dump();
  auto whole = pixel_stats(popup_png, {0, 0, 1 << 20, 1 << 20});
  ASSERT_TRUE(whole);
  const int from = r[2].get<int>() + 8;
  auto strip = pixel_stats(popup_png, {from, r[1].get<int>(), whole->width - from, r[3].get<int>() - r[1].get<int>()});
  ASSERT_TRUE(strip) << "no room beside the card: " << card.dump();
  EXPECT_LT(strip->mean, 8) << "a trail beside the toast card: " << popup_png;
}

// The sample backend program, started as scripts/run starts it; the environment it prints
// points a launcher at it.
class SampleBackend {
 public:
  SampleBackend() : child_({VL_DEVSERVER_PATH, "--late-on-signal", "--slow-downloads"}, {}, true) {
    for (const char* var : {"VANTOREL_NEWS_API_BASE", "VANTOREL_LAUNCHER_API_BASE", "VANTOREL_CHAT_API_BASE"}) {
      auto line = child_.wait_line(std::string(var) + "=", kStartTimeout);
      if (!line) {
        ADD_FAILURE() << "the sample backend printed no " << var << ":\n" << child_.output();
        continue;
      }
      env_[var] = line->substr(line->find('=') + 1);
    }
  }
  const std::map<std::string, std::string>& env() const { return env_; }
  std::string base() const { return env_.count("VANTOREL_CHAT_API_BASE") ? env_.at("VANTOREL_CHAT_API_BASE") : ""; }
  // The newer release and the late announcement, now.
  void publish_late() { ::kill(child_.pid(), SIGUSR1); }
  std::string output() const { return child_.output(); }

 private:
  Child child_;
  std::map<std::string, std::string> env_;
};

// A second player writing to the signed-in one through the backend's own API, as that
// player's launcher would.
void send_as(const std::string& base, const std::string& email, std::int64_t to, const std::string& text) {
  const std::regex origin(R"(^(http://[^/]+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(base, m, origin)) << base;
  httplib::Client client(m[1].str());
  client.set_read_timeout(30, 0);
  auto login = client.Post("/api/player/login", Json{{"email", email}, {"password", "pw"}, {"branch", "prod"}}.dump(),
                           "application/json");
  ASSERT_TRUE(login && login->status == 200) << (login ? login->body : "no answer");
  const std::string token = Json::parse(login->body).value("token", "");
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  auto sent = client.Post("/api/chat/send", auth,
                          Json{{"client_id", "road-" + email}, {"recipient_id", to}, {"text", text}}.dump(),
                          "application/json");
  ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : "no answer");
}

// One road: a step that fails leaves nothing for the later ones to stand on, so the first
// failure of a player's step ends the walk (its message says what the page showed) instead of a
// cascade of time-outs.
struct WalkStopped : std::runtime_error {
  WalkStopped() : std::runtime_error("the walk stopped at the failure above") {}
};

// The player's side of the walk: the main window, its page's reports and the pointer.
class Player {
 public:
  Player(const XSession& x, Child& launcher) : x_(x), launcher_(launcher), page_(launcher, kMarker) {}

  const std::string& window() const { return window_; }
  void set_window(std::string id) { window_ = std::move(id); }
  std::string history() const { return page_.history() + "\nlauncher output:\n" + launcher_.output(); }

  // Waits for a state from the page; fails the test on a time-out with what the page showed.
  Json expect(const std::string& what, const std::function<bool(const Json&)>& pred,
              std::chrono::milliseconds timeout = 60s) {
    auto s = page_.now_or_next(pred, timeout);
    if (!s) {
      ADD_FAILURE() << "never " << what << ":\n" << history();
      throw WalkStopped();
    }
    return *s;
  }

  // A real pointer click in the middle of the target, once the window has kept its size for a
  // moment (it fits itself to the page) and the target is in view: scrolled there with the
  // wheel over the target's column, as a player would.
  void click(const std::string& target) {
    x_.run({"xdotool", "windowactivate", "--sync", window_});
    std::optional<Json> now;
    for (int step = 0; step < 40; ++step) {
      settle(target);
      now = page_.latest();
      if (!now || !present(*now, target) || (*now)["targets"][target].value("inView", false)) break;
      const Json& t = (*now)["targets"][target];
      const double scale = now->value("scale", 1.0);
      const int height = now->value("height", 0);
      pointer_to(t["x"].get<int>() * scale, height / 2 * scale);
      x_.run({"xdotool", "click", t["y"].get<int>() > height / 2 ? "5" : "4"});
    }
    if (!now || !clickable(*now, target) || !(*now)["targets"][target].value("inView", false)) {
      ADD_FAILURE() << target << " cannot be clicked:\n" << history();
      throw WalkStopped();
    }
    const Json& t = (*now)["targets"][target];
    const double scale = now->value("scale", 1.0);
    pointer_to(t["x"].get<int>() * scale, t["y"].get<int>() * scale);
    page_.skip_to_latest();
    x_.run({"xdotool", "click", "1"});
  }

  // Types into a field: a click on it, the wait for its focus, the keys, and the wait until the
  // page has the whole text (the web view takes key events in its own time).
  void type_into(const std::string& field, const std::string& text, const std::function<bool(const Json&)>& done) {
    std::optional<Json> focused;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
      click(field);
      focused = page_.now_or_next([&](const Json& s) { return s["focus"] == field; }, 10s);
    }
    if (!focused) {
      ADD_FAILURE() << field << " never took the focus:\n" << history();
      throw WalkStopped();
    }
    page_.skip_to_latest();
    x_.run({"xdotool", "type", "--delay", "30", text});
    expect(field + " holding the typed text", done);
  }

  void key(const std::string& keys) {
    page_.skip_to_latest();
    x_.run({"xdotool", "key", "--clearmodifiers", keys});
  }

 private:
  // Until the page's height and the target's place have kept still for a second: the window
  // fits itself to the page, and a list that opens scrolls itself into view.
  void settle(const std::string& target) {
    Json shape;
    auto since = std::chrono::steady_clock::now();
    for (auto until = since + 60s; std::chrono::steady_clock::now() < until;) {
      auto s = page_.latest();
      const Json now = s ? Json{(*s)["height"], (*s)["targets"][target]} : Json();
      if (now != shape) {
        shape = now;
        since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - since > 1s) {
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the window or " << target << " kept moving:\n" << history();
    throw WalkStopped();
  }

  void pointer_to(double x, double y) {
    x_.run({"xdotool", "mousemove", "--window", window_, std::to_string(static_cast<int>(x)),
            std::to_string(static_cast<int>(y))});
  }

  const XSession& x_;
  Child& launcher_;
  PageReports page_;
  std::string window_;
};

settings::LauncherSettings read_settings(const fs::path& root) {
  vl::test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  auto r = settings::read();
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : settings::LauncherSettings{};
}

// The toast pop-up once it is up with some size.
std::optional<std::string> popup_window(const XSession& x) {
  std::optional<std::string> found;
  eventually(
      [&] {
        for (const auto& id : x.find_windows("Vantorel")) {
          if (auto g = x.geometry(id); g && g->width > 1 && g->height > 1) found = id;
        }
        return found.has_value();
      },
      60s);
  return found;
}

LaunchOptions launch_options(const SampleBackend& backend, const fs::path& root) {
  LaunchOptions options = with_script(kWatcher);
  options.env = backend.env();
  options.env["LANGUAGE"] = "en";
  // The game the release holds is the fake game: long enough to be seen running.
  options.env["FAKE_GAME_SLEEP_MS"] = "8000";
  options.env["FAKE_GAME_EXIT_CODE"] = std::to_string(kGameExitCode);
  // The push feed is read every 2 s instead of every 90 s.
  options.env["VANTOREL_TEST_PUSH_PERIOD_MS"] = "2000";
  options.root = root;
  options.test_session_bus = true;
  // Reduced motion: the hero picture's pan would keep the cores of a web view without a GPU busy.
  options.prepare = reduce_motion;
  return options;
}

// A click on the close button of the window manager's frame: openbox draws it at the right end
// of the title bar, which is the frame's top extent (_NET_FRAME_EXTENTS: left, right, top, bottom)
// above the window's absolute place on the screen.
void click_close_button(const XSession& x, const std::string& id) {
  const std::string info = x.run({"xwininfo", "-id", id});
  const std::string extents = xprop(x, id, "_NET_FRAME_EXTENTS");
  std::smatch ax, ay, w, e;
  ASSERT_TRUE(std::regex_search(info, ax, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) &&
              std::regex_search(info, ay, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")) &&
              std::regex_search(info, w, std::regex(R"(Width:\s+(\d+))")))
      << info;
  ASSERT_TRUE(std::regex_search(extents, e, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) << extents;
  const int right = std::stoi(e[2]), top = std::stoi(e[3]);
  ASSERT_GT(top, 8) << "no title bar: " << extents;
  x.run({"xdotool", "mousemove", "--sync", std::to_string(std::stoi(ax[1]) + std::stoi(w[1]) + right - top / 2),
         std::to_string(std::stoi(ay[1]) - top / 2), "click", "1"});
}

std::string wait_main(const XSession& x) {
  std::optional<std::string> main;
  eventually([&] { return (main = visible_main(x)).has_value(); });
  return main.value_or("");
}

TEST(WholeRoad, ANewcomerWalksTheWholeLauncher) {
  const fs::path out = fresh_output_dir("whole_road");
  const TempDir root_dir("wholeroad");
  const fs::path& root = root_dir.path();
  const fs::path data = root / "data" / "Vantorel";
  const fs::path state_file = data / "Launcher" / "state.json";

  SampleBackend backend;
  ASSERT_EQ(backend.env().size(), 3u);
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "the test runs without a session bus of its own (tests/with-keyring)";
  Watcher tray(bus);
  ASSERT_TRUE(tray.owns_name());
  XSession x(true);

  {
    LaunchOptions first = launch_options(backend, root);
    // A first start: the question has not been answered yet.
    first.prepare = [prepare = first.prepare](const fs::path& home) {
      prepare(home);
      vl::test::ScopedEnv data_home("XDG_DATA_HOME", (home / "data").string());
      ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.first_run_prompted = false; }).ok());
    };
    LauncherRun run(x, first);
    Player player(x, run.process());

    // 1. The first-run question over the painted page; the player answers No.
    std::optional<std::string> dialog;
    ASSERT_TRUE(eventually([&] { return (dialog = visible_dialog(x)).has_value(); })) << run.process().output();
    player.set_window(wait_main(x));
    ASSERT_FALSE(player.window().empty()) << run.process().output();
    player.expect(
        "the card with a button", [](const Json& s) { return present(s, "hero"); }, kStartTimeout);
    snapshot(x, out / "01-first-run-question.png");
    press_on(x, *dialog, "alt+n");
    ASSERT_TRUE(eventually([&] { return read_settings(root).first_run_prompted; }, 30s)) << run.process().output();
    EXPECT_TRUE(eventually([&] { return !visible_dialog(x); }, 30s));
    EXPECT_FALSE(read_settings(root).launch_at_login);

    // 2. Install from the card, with the progress on it.
    const auto install_offered = [](const Json& s) {
      return s["action"] == "install" && clickable(s, "hero") && contains(str(s, "card"), "Install 1.0.0");
    };
    player.expect("Install 1.0.0 on the card", install_offered, kStartTimeout);
    shoot(x, player.window(), out / "02-install-offered.png");
    player.click("hero");
    const Json downloading = player.expect("download progress on the card", [](const Json& s) {
      static const std::regex kProgress(R"(Downloading (\d+)%)");
      std::smatch m;
      const std::string card = str(s, "card");
      return std::regex_search(card, m, kProgress) && std::stoi(m[1]) >= 5 && std::stoi(m[1]) <= 90;
    });
    EXPECT_FALSE(clickable(downloading, "hero")) << "the button stays disabled while installing";
    shoot(x, player.window(), out / "03-downloading.png");
    const auto play_offered = [](const Json& s) {
      return s["action"] == "play" && clickable(s, "hero") && contains(str(s, "card"), "Installed 1.0.0");
    };
    player.expect("Play after the install", play_offered, 180s);
    EXPECT_EQ(read_json_file(state_file).value("installed_version", ""), "1.0.0");

    // 3. Play: the card says Running; the game's exit comes back as a toast.
    player.click("hero");
    player.expect("Running on the card", [](const Json& s) { return str(s, "button") == "Running"; });
    shoot(x, player.window(), out / "04-running.png");
    const std::string exit_text = "Game exited with code " + std::to_string(kGameExitCode);
    player.expect(
        "the exit toast", [&](const Json& s) { return has_toast(s, exit_text); }, 120s);
    shoot(x, player.window(), out / "05-exit-toast.png");

    // 4. Sign in as a@b.c through the dialog, with real typing.
    player.click("signIn");
    player.type_into("email", "a@b.c",
                     [](const Json& s) { return s["login"].is_object() && s["login"]["typed"] == "a@b.c"; });
    player.type_into("password", "pw",
                     [](const Json& s) { return s["login"].is_object() && s["login"]["passwordLength"] == 2; });
    shoot(x, player.window(), out / "06-sign-in.png");
    player.key("Return");
    player.expect("signed in as Aster",
                  [](const Json& s) { return str(s, "account") == "Aster" && s["login"].is_null(); });

    // 5. A news article, closed again; the wiki in the in-app overlay, closed again.
    const Json news = player.expect("news cards", [](const Json& s) { return s.value("news", 0) > 0; });
    const std::string title = str(news, "newsTitle");
    player.click("newsCard");
    player.expect("the article open",
                  [&](const Json& s) { return str(s, "article") == title && present(s, "articleClose"); });
    shoot(x, player.window(), out / "07-news-article.png");
    player.click("articleClose");
    player.expect("the article closed", [](const Json& s) { return s["article"].is_null(); });
    player.click("wiki");
    player.expect("the wiki overlay",
                  [](const Json& s) { return !str(s, "browser").empty() && present(s, "browserClose"); });
    // The wiki's own page is out of reach here: the frame under the overlay's bar stays white.
    snapshot(x, out / "08-wiki-overlay.png", player.window());
    player.click("browserClose");
    player.expect("the wiki overlay closed", [](const Json& s) { return s["browser"].is_null(); });

    // 6. An announcement published after the first-run backlog arrives as a toast, then sits
    // under the bell.
    ASSERT_TRUE(eventually([&] { return output_contains(run.process(), "push::fetch_feed: 2 item(s) since id 0"); }))
        << run.process().output();
    PageReports toasts(run.process(), kToastMarker);
    backend.publish_late();
    auto announced = toasts.wait_for([](const Json& s) { return toast_card(s, kLateAnnouncement); }, 90s);
    ASSERT_TRUE(announced) << "no toast of the announcement:\n"
                           << toasts.history() << "\n"
                           << run.process().output() << "\nbackend:\n"
                           << backend.output();
    auto popup = popup_window(x);
    ASSERT_TRUE(popup) << run.process().output();
    // First a picture of the pop-up alone while the card (which lives six seconds) is at rest, to
    // see what lies beside it; then the screen. Without a GPU the pop-up composites only from its
    // showing on: the picture is taken again until the card is painted, and must come to show it.
    const fs::path popup_png = out / "09-announcement-popup.png";
    EXPECT_TRUE(eventually(
        [&] {
          x.run({"import", "-window", *popup, popup_png.string()});
          auto picture = pixel_stats(popup_png, {0, 0, 1 << 20, 1 << 20});
          return picture && picture->stddev >= 1;
        },
        5s))
        << "the picture of the announcement's toast shows nothing: " << popup_png;
    snapshot(x, out / "09-announcement-toast.png");
    expect_clear_beside(popup_png, *toast_card(*announced, kLateAnnouncement));
    player.expect("an unread badge on the bell", [](const Json& s) { return !str(s, "badge").empty(); });
    player.click("bell");
    player.expect("the announcement under the bell",
                  [](const Json& s) { return contains(str(s, "panel"), kLateAnnouncement); });
    shoot(x, player.window(), out / "10-bell.png");
    player.key("Escape");
    player.expect("the bell's panel closed", [](const Json& s) { return s["panel"].is_null(); });
    // The pop-up goes once its card's life is over; it stands over the page's lower right.
    ASSERT_TRUE(eventually([&] { return x.find_windows("Vantorel").empty(); }, 60s));

    // 7. A message to the always-online friend, and the answer.
    player.click("chatButton");
    player.expect("Corvin in the chat list", [](const Json& s) { return present(s, "corvin"); });
    player.click("corvin");
    player.expect("the conversation with Corvin", [](const Json& s) {
      return s["chat"].is_object() && s["chat"]["peer"] == "Corvin" && present(s, "composer");
    });
    const std::string hello = "Hello Corvin, are you in the harbour?";
    player.type_into("composer", hello,
                     [&](const Json& s) { return s["chat"].is_object() && s["chat"]["typed"] == hello; });
    player.key("Return");
    player.expect("the message sent", [&](const Json& s) { return has_bubble(s, hello, "sent"); });
    player.expect(
        "Corvin's answer", [](const Json& s) { return has_bubble(s, kAnswer); }, 60s);
    shoot(x, player.window(), out / "11-chat-answer.png");
    player.click("chatClose");
    player.expect("the chat panel closed", [](const Json& s) { return s["chat"].is_null(); });

    // 8. Closed, the window hides to the tray; a message from Bryn comes as a toast, and its
    // click opens the window on that conversation.
    ASSERT_TRUE(eventually([&] {
      return output_contains(run.process(), "tray: a StatusNotifier host shows the tray icon");
    })) << run.process().output();
    click_close_button(x, player.window());
    ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s)) << run.process().output();
    EXPECT_FALSE(run.process().wait(1s).has_value()) << "the launcher ended with its window";
    const std::string from_bryn = "Aster, the harbour at eight?";
    send_as(backend.base(), "b@b.c", 1001, from_bryn);
    auto message_toast = toasts.wait_for([](const Json& s) { return toast_card(s, "New private message"); }, 90s);
    ASSERT_TRUE(message_toast) << "no toast of the message:\n" << toasts.history() << "\n" << run.process().output();
    popup = popup_window(x);
    ASSERT_TRUE(popup);
    auto g = x.geometry(*popup);
    ASSERT_TRUE(g);
    // The card lives six seconds: one quick picture of the pop-up alone, then the click in the
    // middle of the card, and only then is the picture judged.
    const fs::path message_png = out / "12-message-toast.png";
    x.run({"import", "-window", *popup, message_png.string()});
    const Json& rect = (*toast_card(*message_toast, "New private message"))["rect"];
    x.run({"xdotool", "mousemove", "--sync", std::to_string(g->x + (rect[0].get<int>() + rect[2].get<int>()) / 2),
           std::to_string(g->y + (rect[1].get<int>() + rect[3].get<int>()) / 2), "click", "1"});
    auto message_picture = pixel_stats(message_png, {0, 0, 1 << 20, 1 << 20});
    ASSERT_TRUE(message_picture) << "no readable picture of the message toast: " << message_png;
    EXPECT_GE(message_picture->stddev, 1) << "the picture of the message toast shows nothing: " << message_png;
    ASSERT_TRUE(eventually([&] { return visible_main(x) == player.window(); }, 60s)) << run.process().output();
    player.expect("the conversation with Bryn", [&](const Json& s) {
      return s["chat"].is_object() && s["chat"]["peer"] == "Bryn" && has_bubble(s, from_bryn);
    });
    shoot(x, player.window(), out / "13-opened-from-toast.png");
    player.click("chatClose");
    player.expect("the chat panel closed", [](const Json& s) { return s["chat"].is_null(); });

    // 9. The settings drawer: verify the install, Public Test and back, German.
    const Json state = read_json_file(state_file);
    ASSERT_TRUE(state["file_manifest"].is_array()) << state.dump();
    const std::string all_ok = "All " + std::to_string(state["file_manifest"].size()) + " files OK";
    player.click("gear");
    // Open once its settings have been read (the rows below them move down then).
    const auto drawer_ready = [](const Json& s) { return s.value("drawerOpen", false) && s.value("switches", 0) == 3; };
    player.expect("the drawer open", drawer_ready);
    player.click("verify");
    player.expect("\"" + all_ok + "\"", [&](const Json& s) { return str(s, "verify") == all_ok; });
    shoot(x, player.window(), out / "14-verified.png");
    player.click("drawerClose");
    player.expect("the drawer closed", [](const Json& s) { return !s.value("drawerOpen", true); });
    player.click("public_test");
    // The notice comes first; on a busy machine it may be gone again before the channel's
    // refresh ends, so the two are awaited one after the other.
    player.expect("the notice of the switch to Public Test",
                  [](const Json& s) { return has_toast(s, "Switched to Public Test branch"); });
    player.expect("the switch to Public Test", [](const Json& s) {
      return s["checked"] == Json::array({"Public Test"}) && !s.value("channelsBusy", true);
    });
    EXPECT_EQ(read_json_file(data / "Launcher" / "launcher_settings.json").value("branch", ""), "public_test");
    shoot(x, player.window(), out / "15-public-test.png");
    player.click("live");
    player.expect("the notice of the switch back to Live",
                  [](const Json& s) { return has_toast(s, "Switched to Live branch"); });
    player.expect("the switch back to Live", [](const Json& s) {
      return s["checked"] == Json::array({"Live"}) && !s.value("channelsBusy", true);
    });
    player.click("gear");
    player.expect("the drawer open", drawer_ready);
    player.click("language");
    player.expect("the language list", [](const Json& s) { return present(s, "lang_de"); });
    player.click("lang_de");
    player.expect("the page in German", [](const Json& s) { return str(s, "lang") == "de"; });
    shoot(x, player.window(), out / "16-german.png");

    // 10. Quit from the tray's menu, as a panel sends it.
    auto item = tray.wait_item(kStartTimeout);
    ASSERT_TRUE(item) << run.process().output();
    GDBusConnection* c = tray.connection();
    const std::string menu_path = item_texts(c, *item)["Menu"];
    ASSERT_FALSE(menu_path.empty());
    std::vector<MenuEntry> menu;
    ASSERT_TRUE(eventually([&] { return (menu = menu_entries(c, *item, menu_path)).size() == 2; }, 30s));
    snapshot(x, out / "17-before-quit.png");
    click_menu_entry(c, *item, menu_path, menu[1].id);  // the answer may not come: the process is ending
    EXPECT_EQ(run.process().wait(60s), 0) << run.process().output();
  }

  // 11. A restart on the same profile: still signed in, still installed, still German.
  {
    LaunchOptions again = launch_options(backend, root);
    again.prepare = nullptr;
    LauncherRun run(x, again);
    Player player(x, run.process());
    player.set_window(wait_main(x));
    ASSERT_FALSE(player.window().empty()) << run.process().output();
    EXPECT_FALSE(visible_dialog(x)) << "the first-run question came again";
    player.expect(
        "the page in German, signed in as Aster, with the game installed",
        [](const Json& s) {
          // The newer release came out during the walk: the installed game is offered its update.
          return str(s, "lang") == "de" && str(s, "account") == "Aster" && s["action"] == "update" &&
                 contains(str(s, "card"), "Update 1.1.0");
        },
        kStartTimeout);
    shoot(x, player.window(), out / "18-restarted.png");
    EXPECT_EQ(read_json_file(state_file).value("installed_version", ""), "1.0.0");
  }
}

}  // namespace
}  // namespace vl::desktop_test
