// A window the player can always get back: a second start brings the main window back however
// it was closed, also on a desktop whose panel shows no StatusNotifier items (the tray icon
// then counts for nothing), with a StatusNotifier watcher of the test's own or none at all.
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "status_notifier_watcher.h"

namespace vl::desktop_test {
namespace {

enum class Panel { NoWatcher, WatcherWithoutHost, Host };
enum class AfterClose { Hidden, Minimized, Closed };

std::string wm_state(const XSession& x, const std::string& id) { return xprop(x, id, "WM_STATE"); }

TEST(StartupHandOver, ASecondStartAlwaysBringsAMainWindowBack) {
  struct Case {
    const char* name;
    Panel panel;
    bool close_to_tray;
    AfterClose after;
  } cases[] = {
      {"a host shows the tray: closing hides", Panel::Host, true, AfterClose::Hidden},
      {"no watcher: closing to the tray minimises", Panel::NoWatcher, true, AfterClose::Minimized},
      {"a watcher without a host: closing minimises", Panel::WatcherWithoutHost, true, AfterClose::Minimized},
      // The hidden pop-up window keeps the process going; the main window is made again.
      {"no watcher, close to tray off: the window closes", Panel::NoWatcher, false, AfterClose::Closed},
      {"a host, close to tray off: the window closes", Panel::Host, false, AfterClose::Closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XSession x;
    StartupHome home;
    home.change_settings([&](settings::LauncherSettings& s) {
      s.first_run_prompted = true;
      s.close_to_tray = c.close_to_tray;
    });
    Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, true);
    auto address = bus.wait_line("unix:", 30s);
    ASSERT_TRUE(address) << bus.output();
    std::optional<Watcher> watcher;
    if (c.panel != Panel::NoWatcher) {
      watcher.emplace(*address, c.panel == Panel::Host);
      ASSERT_TRUE(watcher->owns_name());
    }
    auto run = start_launcher(x, home, {}, {}, Bus{Bus::Kind::Address, *address});
    const std::string host_line = c.panel == Panel::Host ? "tray: a StatusNotifier host shows the tray icon"
                                                         : "tray: no StatusNotifier host shows the tray icon";
    ASSERT_TRUE(eventually([&] { return output_contains(*run, host_line); })) << run->output();
    std::optional<std::string> main;
    ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << run->output();

    close_with_keyboard(x, *main);
    switch (c.after) {
      case AfterClose::Hidden:
        ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
        EXPECT_EQ(wm_state(x, *main).find("Iconic"), std::string::npos) << wm_state(x, *main);
        break;
      case AfterClose::Minimized:
        // Still on the taskbar, where the player finds it.
        ASSERT_TRUE(eventually([&] { return wm_state(x, *main).find("Iconic") != std::string::npos; }, 30s))
            << wm_state(x, *main);
        EXPECT_EQ(xprop(x, *main, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
        break;
      case AfterClose::Closed:
        ASSERT_TRUE(eventually(
            [&] { return xprop(x, *main, "WM_CLASS").find("vantorel-launcher") == std::string::npos; }, 30s));
        break;
    }
    EXPECT_FALSE(run->wait(1s).has_value()) << run->output();

    auto second = start_launcher(x, home, {}, {}, Bus{Bus::Kind::Address, *address});
    EXPECT_EQ(second->wait(60s), 0) << second->output();
    std::optional<std::string> back;
    ASSERT_TRUE(eventually([&] { return (back = visible_main(x)).has_value(); }, 60s)) << run->output();
    if (c.after != AfterClose::Closed) {
      EXPECT_EQ(back, main);
    }
    EXPECT_EQ(xprop(x, *back, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
    EXPECT_FALSE(run->wait(1s).has_value()) << run->output();
  }
}

}  // namespace
}  // namespace vl::desktop_test
