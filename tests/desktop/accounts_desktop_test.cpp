// Accounts in the real launcher under Xvfb against the dev backend, with the accounts kept in
// the test session's real keyring: a player signs in from the header, adds a second account,
// switches between the two, opens the bell, and after a restart of the launcher is still signed
// in with both accounts saved. Clicks and typing are real X input (xdotool) at the places the
// page reports; a script in the page only watches and reports the header, the dialog, the menu
// and the panel.
//
// Screenshots of the dialog, the menu and the bell are kept in <build>/test-output/accounts/.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "harness.h"
#include "startup_fixture.h"
#include "support/auth_backend.h"
#include "support/dev_backend.h"
#include "support/keyring.h"
#include "support/news_backend.h"
#include "support/release_backend.h"

namespace vl::desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "VL_ACCOUNTS ";

// Runs in the main window's page and reports, whenever it changes, what the player sees of the
// accounts: the header's sign-in or account button, the bell, the sign-in dialog, the account
// menu, the notifications panel and the toast bar, each control with its place on screen.
constexpr const char* kAccountsWatcher = R"JS(
  if (label !== "main") return null;
  const place = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  };
  const text = (el) => (el ? el.innerText.replace(/\s+/g, " ").trim() : null);
  const named = (el) => ({ name: el.getAttribute("aria-label") || text(el), ...place(el) });
  let last = "";
  for (;;) {
    const header = document.querySelector("header");
    const buttons = header ? [...header.querySelectorAll("button")] : [];
    const signIn = buttons.find((b) => b.textContent.trim() === "Sign in");
    const account = header && header.querySelector('button[aria-haspopup="menu"]');
    const bell = buttons.find((b) => b.getAttribute("aria-label") === "Notifications");
    const dialogs = [...document.querySelectorAll('[role="dialog"]')];
    const login = dialogs.find((d) => d.querySelector('input[type="email"]'));
    const panel = dialogs.find((d) => d.querySelector("h2")?.textContent === "Notifications");
    const menu = document.querySelector('[role="menu"]');
    const state = {
      signIn: place(signIn),
      account: account ? { text: text(account), ...place(account) } : null,
      bell: place(bell),
      badge: text(header && header.querySelector('[data-testid="bell-badge"]')),
      login: login
        ? {
            email: place(login.querySelector('input[type="email"]')),
            password: place(login.querySelector('input[type="password"]')),
            typed: login.querySelector('input[type="email"]').value,
            passwordLength: login.querySelector('input[type="password"]').value.length,
            focus: document.activeElement?.getAttribute("type"),
            error: text(login.querySelector('[role="alert"]')),
          }
        : null,
      menu: menu ? [...menu.querySelectorAll('[role="menuitem"]')].map(named) : null,
      panel: panel ? text(panel) : null,
      toast: text(document.querySelector('[role="status"]')),
      scale: devicePixelRatio,
      height: innerHeight,
    };
    const line = JSON.stringify(state);
    if (line !== last) {
      console.log("VL_ACCOUNTS " + line);
      last = line;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
)JS";

// The page's newest report.
std::optional<Json> latest_report(const Child& launcher) {
  const auto lines = launcher.lines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto at = it->find(kMarker);
    if (at == std::string::npos) continue;
    std::string body = it->substr(at + std::strlen(kMarker));
    // The console writer may add a location after the message.
    if (auto end = body.rfind('}'); end != std::string::npos) body.resize(end + 1);
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_discarded()) return j;
  }
  return std::nullopt;
}

// Waits until the page's newest report satisfies pred.
std::optional<Json> wait_report(const Child& launcher, const std::function<bool(const Json&)>& pred,
                                std::chrono::milliseconds timeout = 60s) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    if (auto s = latest_report(launcher); s && pred(*s)) return s;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// Waits until the window has kept its height for a second: it fits itself to the page after
// the first answers, and a control reported before that may have moved since.
void wait_layout_settled(const Child& launcher) {
  int height = -1;
  auto since = std::chrono::steady_clock::now();
  for (auto until = since + 60s; std::chrono::steady_clock::now() < until;) {
    auto s = latest_report(launcher);
    const int now = s ? s->value("height", -1) : -1;
    if (now != height) {
      height = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since > 1s) {
      return;
    }
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "the window kept changing its height";
}

std::string account_text(const Json& s) { return s["account"].is_object() ? s["account"].value("text", "") : ""; }

const Json* menu_item(const Json& s, const std::string& name) {
  if (!s["menu"].is_array()) return nullptr;
  for (const auto& item : s["menu"]) {
    if (item.value("name", "") == name) return &item;
  }
  return nullptr;
}

// A real pointer click in the middle of a control the page reported.
void click(const XSession& x, const std::string& window, const Json& state, const Json& place) {
  ASSERT_TRUE(place.is_object()) << "no such control: " << state.dump();
  const double scale = state.value("scale", 1.0);
  const int cx = static_cast<int>((place["x"].get<int>() + place["w"].get<int>() / 2.0) * scale);
  const int cy = static_cast<int>((place["y"].get<int>() + place["h"].get<int>() / 2.0) * scale);
  x.run({"xdotool", "mousemove", "--window", window, std::to_string(cx), std::to_string(cy)});
  x.run({"xdotool", "click", "1"});
}

void type(const XSession& x, const std::string& text) { x.run({"xdotool", "type", "--delay", "30", text}); }

void key(const XSession& x, const std::string& keys) { x.run({"xdotool", "key", "--clearmodifiers", keys}); }

LaunchOptions options_for(const vl::test::DevBackend& api, const fs::path& root) {
  LaunchOptions options = with_script(kAccountsWatcher);
  options.env = {
      {"VANTOREL_LAUNCHER_API_BASE", api.base_url()},
      {"VANTOREL_NEWS_API_BASE", api.base_url()},
      {"VANTOREL_CHAT_API_BASE", api.base_url()},
      {"LANGUAGE", "en"},
  };
  options.root = root;
  options.test_session_bus = true;
  // Reduced motion: the hero picture's pan would keep the cores of a web view without a GPU busy.
  options.prepare = reduce_motion;
  return options;
}

std::string main_window(const XSession& x) {
  const std::vector<std::string> windows = x.wait_for_windows("Vantorel Launcher");
  if (windows.empty()) return {};
  x.run({"xdotool", "windowactivate", "--sync", windows[0]});
  return windows[0];
}

// Types into a field of the sign-in dialog: a click on it where the page reports it now, the
// keys, and then the wait until the page has the whole text (the web view takes key events in
// its own time; a click elsewhere before then would send the rest to another field).
void type_into(const XSession& x, const Child& launcher, const std::string& win, const std::string& field,
               const std::string& text, const std::function<bool(const Json& login)>& done) {
  // The click counts once the page has the focus in the field; a layout still moving (the window
  // fitting itself to the page) may take a second click.
  wait_layout_settled(launcher);
  std::optional<Json> focused;
  for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
    auto now = wait_report(launcher, [&](const Json& s) { return s["login"].is_object(); });
    ASSERT_TRUE(now) << "the sign-in dialog is not open";
    click(x, win, *now, (*now)["login"][field]);
    focused = wait_report(
        launcher, [&](const Json& s) { return s["login"].is_object() && s["login"].value("focus", "") == field; }, 5s);
  }
  ASSERT_TRUE(focused) << field << " never took the focus: " << latest_report(launcher).value_or(Json()).dump();
  type(x, text);
  auto typed = wait_report(launcher, [&](const Json& s) { return s["login"].is_object() && done(s["login"]); });
  ASSERT_TRUE(typed) << field << " never got the text: " << latest_report(launcher).value_or(Json()).dump();
}

// Signs in through the open dialog with real typing, up to the Return key.
void sign_in(const XSession& x, const Child& launcher, const std::string& win, const std::string& email) {
  type_into(x, launcher, win, "email", email, [&](const Json& l) { return l.value("typed", "") == email; });
  type_into(x, launcher, win, "password", "pw", [](const Json& l) { return l.value("passwordLength", 0) == 2; });
}

TEST(AccountsDesktop, SignInSwitchAndRestartWithTheKeyring) {
  const fs::path out = fresh_output_dir("accounts");
  const TempDir root_dir("accounts");
  const fs::path& root = root_dir.path();

  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::AuthRoutes auth(api);
  auth.add_default_accounts();
  vl::test::NewsRoutes news(api);
  news.publish(vl::test::push_json(1, "Friend request", "Borin wants to be your friend.", "friend_request"));
  news.publish(vl::test::push_json(2, "Auction sold", "Your frost blade sold for 420 gold.", "auction_sold"));
  news.publish(vl::test::push_json(3, "Winter update is live", "New maps and a frozen harbour.", "news"));

  XSession x;
  {
    LauncherRun run(x, options_for(api, root));
    const Child& page = run.process();
    const std::string win = main_window(x);
    ASSERT_FALSE(win.empty()) << run.process().output();

    // 1. Signed out: the header offers Sign in; the dialog signs in a@b.c for real.
    auto start = wait_report(
        page, [](const Json& s) { return s["signIn"].is_object(); }, kStartTimeout);
    ASSERT_TRUE(start) << "no Sign in button; launcher output:\n" << run.process().output();
    wait_layout_settled(page);
    start = latest_report(page);
    click(x, win, *start, (*start)["signIn"]);
    sign_in(x, page, win, "a@b.c");
    shoot(x, win, out / "1-sign-in-dialog.png");
    key(x, "Return");
    auto signed_in = wait_report(page, [](const Json& s) { return account_text(s) == "Aster"; });
    ASSERT_TRUE(signed_in) << "not signed in as Aster: " << latest_report(page).value_or(Json()).dump() << "\n"
                           << run.process().output();
    EXPECT_TRUE(signed_in->value("login", Json()).is_null()) << "the dialog closes on success";

    // 2. The menu, then a second account through "Add account".
    click(x, win, *signed_in, (*signed_in)["account"]);
    auto menu = wait_report(page, [](const Json& s) { return menu_item(s, "Add account") != nullptr; });
    ASSERT_TRUE(menu) << latest_report(page).value_or(Json()).dump();
    EXPECT_TRUE(menu_item(*menu, "Copy player ID")) << menu->dump();
    click(x, win, *menu, *menu_item(*menu, "Add account"));
    sign_in(x, page, win, "b@b.c");
    key(x, "Return");
    auto second = wait_report(page, [](const Json& s) { return account_text(s) == "#1002"; });
    ASSERT_TRUE(second) << "not signed in as #1002: " << latest_report(page).value_or(Json()).dump();

    // 3. Both are saved; switching back to Aster.
    click(x, win, *second, (*second)["account"]);
    auto both = wait_report(page, [](const Json& s) {
      return menu_item(s, "Remove account #1001") != nullptr && menu_item(s, "Remove account #1002") != nullptr &&
             menu_item(s, "Aster #1001") != nullptr;
    });
    ASSERT_TRUE(both) << "both accounts are not listed: " << latest_report(page).value_or(Json()).dump();
    shoot(x, win, out / "2-account-menu.png");
    click(x, win, *both, *menu_item(*both, "Aster #1001"));
    auto back = wait_report(page, [](const Json& s) { return account_text(s) == "Aster" && s["menu"].is_null(); });
    ASSERT_TRUE(back) << "the switch back to Aster did not happen: " << latest_report(page).value_or(Json()).dump();

    // The web view's clipboard takes the player id.
    click(x, win, *back, (*back)["account"]);
    auto copy = wait_report(page, [](const Json& s) { return menu_item(s, "Copy player ID") != nullptr; });
    ASSERT_TRUE(copy) << latest_report(page).value_or(Json()).dump();
    click(x, win, *copy, *menu_item(*copy, "Copy player ID"));
    auto copied = wait_report(page, [](const Json& s) {
      return s["toast"].is_string() && s["toast"].get<std::string>().find("Player ID copied") != std::string::npos;
    });
    EXPECT_TRUE(copied) << "no copy confirmation: " << latest_report(page).value_or(Json()).dump();

    // 4. The bell with the branch's push feed.
    auto with_feed = wait_report(page, [](const Json& s) { return s.value("badge", Json()) == "3"; });
    ASSERT_TRUE(with_feed) << "no unread badge of 3: " << latest_report(page).value_or(Json()).dump();
    click(x, win, *with_feed, (*with_feed)["bell"]);
    auto panel = wait_report(page, [](const Json& s) { return s["panel"].is_string(); });
    ASSERT_TRUE(panel) << latest_report(page).value_or(Json()).dump();
    const std::string panel_text = (*panel)["panel"].get<std::string>();
    EXPECT_NE(panel_text.find("Winter update is live"), std::string::npos) << panel_text;
    EXPECT_NE(panel_text.find("Friend request"), std::string::npos) << panel_text;
    shoot(x, win, out / "3-notifications.png");
    auto read = wait_report(page, [](const Json& s) { return s["badge"].is_null(); });
    EXPECT_TRUE(read) << "opening the panel reads the feed: " << latest_report(page).value_or(Json()).dump();
  }
  EXPECT_EQ(api.count(vl::test::kLoginPath), 2u);

  // 5. A restart on the same data and keyring: still Aster, with both accounts saved.
  {
    LauncherRun run(x, options_for(api, root));
    const Child& page = run.process();
    const std::string win = main_window(x);
    ASSERT_FALSE(win.empty()) << run.process().output();
    auto again = wait_report(
        page, [](const Json& s) { return account_text(s) == "Aster"; }, kStartTimeout);
    ASSERT_TRUE(again) << "signed out after the restart: " << latest_report(page).value_or(Json()).dump() << "\n"
                       << run.process().output();
    click(x, win, *again, (*again)["account"]);
    auto saved = wait_report(page, [](const Json& s) {
      return menu_item(s, "Remove account #1001") != nullptr && menu_item(s, "Remove account #1002") != nullptr;
    });
    EXPECT_TRUE(saved) << "the saved accounts after the restart: " << latest_report(page).value_or(Json()).dump();
    auto read = wait_report(page, [](const Json& s) { return s["bell"].is_object() && s["badge"].is_null(); });
    EXPECT_TRUE(read) << "the read mark survives the restart: " << latest_report(page).value_or(Json()).dump();
  }
  EXPECT_EQ(api.count(vl::test::kLoginPath), 2u) << "the restart signs in from the keyring, not the backend";
}

// A Secret Service that takes every call and never answers (a stale daemon of an earlier session
// still owning the name): the window comes up, the page's account commands and every other one
// answer, and a second start brings the main window back, all without waiting for the keyring.
TEST(AccountsDesktop, ASilentSecretServiceHoldsUpNothing) {
  vl::test::PrivateBus bus;
  bus.use_as_session_bus();
  vl::test::SilentService silent(bus.address(), "org.freedesktop.secrets");
  ASSERT_TRUE(silent.owns_name());
  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::AuthRoutes auth(api);
  auth.add_default_accounts();
  const TempDir root_dir("silent-keyring");
  XSession x;

  LaunchOptions options = options_for(api, root_dir.path());
  options.script = R"JS(
    if (label !== "main") return null;
    const ipc = window.__VANTOREL_IPC__;
    const ask = async (cmd, args) => {
      try {
        return { ok: await ipc.invoke(cmd, args) };
      } catch (e) {
        return { err: String(e) };
      }
    };
    const out = {};
    for (const cmd of ["get_player_session", "list_player_accounts", "player_logout"]) out[cmd] = await ask(cmd);
    out.switch_player_account = await ask("switch_player_account", { playerId: 1001 });
    out.player_login = await ask("player_login", { email: "a@b.c", password: "pw" });
    out.get_branch = await ask("get_branch");
    out.get_notification_settings = await ask("get_notification_settings");
    return out;
  )JS";
  LauncherRun run(x, options);
  const Json answers = run.result("main");
  EXPECT_EQ(answers["get_player_session"], Json({{"ok", nullptr}})) << answers.dump();
  EXPECT_EQ(answers["list_player_accounts"], Json({{"ok", Json::array()}})) << answers.dump();
  EXPECT_EQ(answers["player_logout"], Json({{"ok", nullptr}})) << answers.dump();
  EXPECT_EQ(answers["switch_player_account"], Json({{"err", "account is not available for this branch"}}))
      << answers.dump();
  EXPECT_EQ(answers["player_login"], Json({{"err", "secure storage unavailable: the secret service does not answer"}}))
      << answers.dump();
  EXPECT_EQ(answers["get_branch"], Json({{"ok", "prod"}})) << answers.dump();
  EXPECT_TRUE(answers["get_notification_settings"].contains("ok")) << answers.dump();
  EXPECT_GT(silent.calls(), 0) << "the launcher never asked the Secret Service";

  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << run.process().output();
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually(
      [&] { return !visible_main(x) || xprop(x, *main, "WM_STATE").find("Iconic") != std::string::npos; }, 30s));
  LauncherRun second(x, options);
  EXPECT_EQ(second.process().wait(60s), 0) << second.process().output();
  EXPECT_TRUE(eventually(
      [&] {
        auto back = visible_main(x);
        return back && xprop(x, *back, "WM_STATE").find("Iconic") == std::string::npos;
      },
      60s))
      << run.process().output();
  EXPECT_FALSE(run.process().wait(1s).has_value()) << run.process().output();
}

}  // namespace
}  // namespace vl::desktop_test
