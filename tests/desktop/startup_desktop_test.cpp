// The launcher's start as a player meets it, with real windows under Xvfb and openbox: one
// instance with hand-over, --minimized, the first-run question, closing to the tray, starting
// without a tray, the fatal start-up failures, the dark preference the pages are told, and a
// log without secrets.
#include <gtest/gtest.h>

#include <fstream>

#include "build_config.h"
#include "startup_fixture.h"

namespace vl::desktop_test {
namespace {

TEST(StartupDesktop, ASecondStartHandsOverAndBringsTheHiddenWindowBack) {
  XSession x;
  StartupHome home;
  home.change_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
  auto first = start_launcher(x, home);
  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << first->output();

  // The default settings close to the tray: the window hides, the process goes on.
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  EXPECT_FALSE(first->wait(2s).has_value()) << "the launcher ended when its window was closed";

  // A later start (its --minimized has no effect) ends with 0 before it logs anything.
  auto second = start_launcher(x, home, {"--minimized"});
  EXPECT_EQ(second->wait(60s), 0) << second->output();
  EXPECT_EQ(second->output().find("vantorel_launcher_lib"), std::string::npos) << second->output();

  ASSERT_TRUE(eventually([&] { return visible_main(x) == main; }, 30s)) << first->output();
  EXPECT_EQ(xprop(x, *main, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
  EXPECT_TRUE(eventually(
      [&] {
        return x.run({"xdotool", "getactivewindow"}).find(*main) == 0;
      },
      30s))
      << "the window was not brought to the front";

  // One process wrote the log: one set-up, one tray.
  const std::string log = home.log_text();
  EXPECT_EQ(log.find("tray: system tray initialised"), log.rfind("tray: system tray initialised")) << log;
  EXPECT_FALSE(first->wait(1s).has_value());

  // No secret of the build appears in any log line, in the file or on standard output.
  for (const char* secret : {build::kBranchTokenTest, build::kBranchTokenDev, build::kDevPasswordSha256}) {
    ASSERT_GT(std::string_view(secret).size(), 8u);
    EXPECT_EQ(log.find(secret), std::string::npos);
    EXPECT_EQ(first->output().find(secret), std::string::npos);
  }
}

TEST(StartupDesktop, MinimizedKeepsTheWindowHiddenAndAsksNothing) {
  XSession x;
  StartupHome home;  // no settings file: a first start, but a start at login
  auto run = start_launcher(x, home, {"--minimized"});
  ASSERT_TRUE(wait_setup_done(*run)) << run->output();
  EXPECT_TRUE(
      eventually([&] { return output_contains(*run, "startup: --minimized present, starting hidden in tray"); }, 30s));
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(visible_main(x));
  EXPECT_FALSE(visible_dialog(x)) << "a start at login asked the first-run question";
  EXPECT_FALSE(home.read_settings().first_run_prompted);
  EXPECT_FALSE(run->wait(1s).has_value());

  // The hidden window comes back through a second start.
  auto second = start_launcher(x, home);
  EXPECT_EQ(second->wait(60s), 0);
  EXPECT_TRUE(eventually([&] { return visible_main(x).has_value(); }, 30s));
}

TEST(StartupDesktop, TheFirstRunAnswerIsStoredAndNotAskedAgain) {
  struct Case {
    const char* name;
    const char* keys;
    bool launch_at_login;
  } cases[] = {
      {"yes", "alt+y", true},
      {"no", "alt+n", false},
  };
  const auto shots = fresh_output_dir("startup-question");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XSession x;
    StartupHome home;
    {
      auto run = start_launcher(x, home);
      std::optional<std::string> dialog;
      ASSERT_TRUE(eventually([&] { return (dialog = visible_dialog(x)).has_value(); })) << run->output();
      std::optional<std::string> main;
      ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); }, 30s))
          << "the main window is shown beside the question";
      // The question comes over the painted page: the main window's top band is the page's dark
      // background, not a blank white window.
      if (auto g = x.geometry(*main)) {
        const auto shot = home.root() / "question.png";
        ASSERT_FALSE(x.screenshot(shot).empty());
        auto band = pixel_stats(shot, {g->x, g->y, g->width, 60});
        ASSERT_TRUE(band);
        EXPECT_LT(band->mean, 100) << "the window behind the question is not painted";
      }
      // The question itself in the theme's dark variant, like the window.
      if (auto g = x.geometry(*dialog)) {
        expect_drawn_dark(x, shots / (std::string(c.name) + ".png"), *g, "the question");
      }
      press_on(x, *dialog, c.keys);
      ASSERT_TRUE(eventually([&] { return home.read_settings().first_run_prompted; }, 30s)) << run->output();
      EXPECT_FALSE(visible_dialog(x));
      auto s = home.read_settings();
      EXPECT_EQ(s.launch_at_login, c.launch_at_login);
      EXPECT_EQ(std::filesystem::exists(home.autostart_entry()), c.launch_at_login);
      if (c.launch_at_login) {
        EXPECT_NE(test::slurp(home.autostart_entry()).find(std::string(VL_LAUNCHER_PATH) + " --minimized\n"),
                  std::string::npos);
        EXPECT_TRUE(output_contains(*run, "first-run: autostart enabled by user"));
      }
    }
    auto again = start_launcher(x, home);
    ASSERT_TRUE(eventually([&] { return visible_main(x).has_value(); })) << again->output();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(visible_dialog(x)) << "the question came again";
  }
}

TEST(StartupDesktop, WithCloseToTrayOffTheMainWindowClosesAndASecondStartMakesItAgain) {
  XSession x;
  StartupHome home;
  home.change_settings([](settings::LauncherSettings& s) {
    s.first_run_prompted = true;
    s.close_to_tray = false;
  });
  // The hidden pop-up window keeps the process (and its tray) alive, as in the full launcher.
  auto run = start_launcher(x, home, {}, {{"VANTOREL_TEST_WINDOWS", "toast"}});
  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << run->output();
  close_with_keyboard(x, *main);
  // Gone for good: the X window itself has been destroyed, not just unmapped.
  ASSERT_TRUE(
      eventually([&] { return xprop(x, *main, "WM_CLASS").find("vantorel-launcher") == std::string::npos; }, 30s))
      << "the main window still exists";
  EXPECT_FALSE(run->wait(3s).has_value()) << "the process ended with the main window\n" << run->output();

  // A second start hands over and ends; the running launcher makes its main window again.
  auto second = start_launcher(x, home);
  EXPECT_EQ(second->wait(60s), 0);
  EXPECT_TRUE(eventually([&] { return visible_main(x).has_value(); }, 60s)) << run->output();
  EXPECT_FALSE(run->wait(1s).has_value());
}

TEST(StartupDesktop, WithoutATrayTheWarningIsLoggedAndEverythingElseWorks) {
  XSession x;
  StartupHome home;
  home.change_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
  auto run = start_launcher(x, home, {}, {}, Bus{Bus::Kind::None, {}});
  ASSERT_TRUE(wait_setup_done(*run)) << run->output();
  EXPECT_TRUE(output_contains(*run, "setup: failed to build tray: no D-Bus session bus for the tray icon: "))
      << run->output();
  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << run->output();
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  auto second = start_launcher(x, home, {}, {}, Bus{Bus::Kind::None, {}});
  EXPECT_EQ(second->wait(60s), 0);
  EXPECT_TRUE(eventually([&] { return visible_main(x).has_value(); }, 30s));
  EXPECT_NE(home.log_text().find("setup: failed to build tray: "), std::string::npos);
}

// The main page once it has drawn: it waits until its frames are told the player prefers dark
// (what the in-app browser's sites follow), and answers true then.
constexpr const char* kDarkPreferenceScript = R"JS(
  if (label !== "main") return null;
  const dark = window.matchMedia("(prefers-color-scheme: dark)");
  await new Promise((resolve) => {
    const check = () => { if (dark.matches) resolve(); };
    dark.addEventListener("change", check);
    check();
  });
  return true;
)JS";

TEST(StartupDesktop, PagesAreToldThePlayerPrefersDarkOnceTheFirstFrameIsDrawn) {
  TempDir scripts("dark-preference");
  const auto script = scripts.path() / "dark.js";
  std::ofstream(script) << kDarkPreferenceScript;
  XSession x;
  StartupHome home;
  home.change_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
  auto run = start_launcher(x, home, {}, {{"VANTOREL_TEST_SCRIPT", script.string()}});
  const auto answer = run->wait_line("VANTOREL_TEST_RESULT main ", 60s);
  ASSERT_TRUE(answer) << run->output();
  EXPECT_EQ(*answer, "VANTOREL_TEST_RESULT main true") << run->output();
  EXPECT_TRUE(output_contains(*run, "window main: first frame shown")) << run->output();
}

TEST(StartupDesktop, FatalStartFailuresEndWith101AndOneLineOnStandardError) {
  struct Case {
    const char* name;
    std::function<void(const StartupHome&)> prepare;
    std::map<std::string, std::string> env;
    const char* text;
    bool names_log_folder = false;
  } cases[] = {
      {"the log folder cannot be made",
       [](const StartupHome& h) {
         std::filesystem::create_directories(h.launcher_dir());
         test::spit(h.launcher_dir() / "logs", "a file where the log folder belongs");
       },
       {},
       "error while running the application: logging: cannot make the log folder ",
       true},
      {"no display", [](const StartupHome&) {}, {{"DISPLAY", ":4095"}}, "error while running the application: "},
  };
  XSession x;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupHome home;
    c.prepare(home);
    auto run = start_launcher(x, home, {}, c.env);
    EXPECT_EQ(run->wait(60s), 101) << run->output();
    EXPECT_TRUE(output_contains(*run, c.text)) << run->output();
    if (c.names_log_folder) {
      EXPECT_TRUE(output_contains(*run, (home.launcher_dir() / "logs").string() + ": ")) << run->output();
    }
  }
}

}  // namespace
}  // namespace vl::desktop_test
