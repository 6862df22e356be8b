// What the start-up tests share: a private home for one or more launcher starts (settings,
// runtime folder, log file), starting the real launcher in it on a test X session, and the
// window look-ups of the launcher's own windows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "settings/settings.h"
#include "support/settings_env.h"

namespace vl::desktop_test {

inline constexpr const char* kMainTitle = "Vantorel Launcher";

// Polls cond every 100 ms until it holds or timeout has passed.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kStartTimeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Waits until a toolkit widget's face in `region` of the screen is drawn in the theme's dark
// variant: dark and showing text (a light face is near white), in three screenshots in a row so
// that one not drawn yet, showing what lies behind it, does not count. Fails the test, naming
// `what`, when it never is.
inline void expect_drawn_dark(const XSession& x, const std::filesystem::path& shot, const WindowGeometry& region,
                              const std::string& what) {
  std::optional<PixelStats> face;
  int dark_in_a_row = 0;
  EXPECT_TRUE(eventually(
      [&] {
        face = x.screenshot(shot).empty() ? std::nullopt : pixel_stats(shot, region);
        dark_in_a_row = face && face->mean < 110 && face->stddev > 3 ? dark_in_a_row + 1 : 0;
        return dark_in_a_row >= 3;
      },
      30s))
      << what << " is not drawn dark: mean grey " << (face ? face->mean : -1) << ", spread "
      << (face ? face->stddev : -1) << " (" << shot << ")";
}

// One player's folders; every launcher started with it shares them (so a second start finds
// the first).
class StartupHome {
 public:
  StartupHome() : root_(make_temp_dir("startup")) {
    for (const char* sub : {"home", "data", "config", "cache", "run"}) std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
  }
  ~StartupHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path launcher_dir() const { return root_ / "data" / "Vantorel" / "Launcher"; }
  std::filesystem::path settings_file() const { return launcher_dir() / "launcher_settings.json"; }
  std::filesystem::path log_file() const { return launcher_dir() / "logs" / "launcher.log"; }
  std::filesystem::path autostart_entry() const {
    return root_ / "config" / "autostart" / "app.vantorel.launcher.desktop";
  }

  void change_settings(const std::function<void(settings::LauncherSettings&)>& change) const {
    vl::test::ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
    auto stored = settings::update_settings(change);
    ASSERT_TRUE(stored.ok()) << stored.error().text();
  }
  settings::LauncherSettings read_settings() const {
    vl::test::ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
    auto r = settings::read();
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : settings::LauncherSettings{};
  }
  std::string log_text() const { return vl::test::slurp(log_file()); }

  std::map<std::string, std::string> env(const XSession& x) const {
    return {
        {"DISPLAY", x.display()},
        {"HOME", (root_ / "home").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
        {"NO_AT_BRIDGE", "1"},
        {"VANTOREL_TEST_HOOKS", "1"},
    };
  }

 private:
  std::filesystem::path root_;
};

// How a start reaches D-Bus: a session of its own, a given bus, or none at all.
struct Bus {
  enum class Kind { OwnSession, Address, None } kind = Kind::OwnSession;
  std::string address;
};

inline std::unique_ptr<Child> start_launcher(const XSession& x, const StartupHome& home,
                                             const std::vector<std::string>& args = {},
                                             std::map<std::string, std::string> extra_env = {}, Bus bus = {}) {
  auto env = home.env(x);
  for (auto& [k, v] : extra_env) env[k] = v;
  std::vector<std::string> argv;
  if (bus.kind == Bus::Kind::OwnSession) {
    argv = {"dbus-run-session", "--", VL_LAUNCHER_PATH};
  } else {
    env["DBUS_SESSION_BUS_ADDRESS"] =
        bus.kind == Bus::Kind::Address ? bus.address : "unix:path=" + (home.root() / "no-bus").string();
    argv = {VL_LAUNCHER_PATH};
  }
  for (const auto& a : args) argv.push_back(a);
  return std::make_unique<Child>(argv, env, true);
}

inline bool output_contains(const Child& c, const std::string& text) {
  return c.output().find(text) != std::string::npos;
}

// The JSON after `marker` on the first output line that holds it (a page's console line),
// waited for up to `timeout`; null when no such line came.
inline std::optional<Json> console_json(Child& c, const std::string& marker,
                                        std::chrono::milliseconds timeout = kStartTimeout) {
  std::optional<Json> out;
  eventually(
      [&] {
        for (const auto& line : c.lines()) {
          auto at = line.find(marker);
          if (at != std::string::npos) {
            out = Json::parse(line.substr(at + marker.size()), nullptr, false);
            return true;
          }
        }
        return false;
      },
      timeout);
  return out;
}

inline std::string xprop(const XSession& x, const std::string& id, const std::string& prop) {
  return x.run({"xprop", "-id", id, prop});
}

// The launcher's visible windows with the main window's title: the main window, and the
// first-run question (a dialog with the same title).
inline std::vector<std::string> visible_titled(const XSession& x, bool dialogs) {
  std::vector<std::string> out;
  for (const auto& id : x.find_windows(kMainTitle)) {
    bool is_dialog = xprop(x, id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
    if (xprop(x, id, "WM_CLASS").find("vantorel-launcher") == std::string::npos) continue;
    if (is_dialog == dialogs) out.push_back(id);
  }
  return out;
}
inline std::optional<std::string> visible_main(const XSession& x) {
  auto ids = visible_titled(x, false);
  if (ids.empty()) return std::nullopt;
  return ids.front();
}
inline std::optional<std::string> visible_dialog(const XSession& x) {
  auto ids = visible_titled(x, true);
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

// A close request as the player makes it: the window manager's close key on the focused window.
inline void close_with_keyboard(const XSession& x, const std::string& id) {
  x.run({"xdotool", "windowactivate", "--sync", id});
  x.run({"xdotool", "key", "--clearmodifiers", "alt+F4"});
}

inline void press_on(const XSession& x, const std::string& id, const std::string& keys) {
  x.run({"xdotool", "windowactivate", "--sync", id});
  x.run({"xdotool", "key", "--clearmodifiers", keys});
}

// The set-up step has run once the tray line (built or failed) is in the output.
inline bool wait_setup_done(const Child& c) {
  return eventually([&] {
    return output_contains(c, "tray: system tray initialised") || output_contains(c, "setup: failed to build tray: ");
  });
}

}  // namespace vl::desktop_test
