// The set-up step without windows: the --minimized rule, the first-run question and its
// answer on real settings and autostart files, the tray menu, and the UI-language state.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/dispatch.h"
#include "desktop/headless.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "shell/setup.h"
#include "shell/tray_menu.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"
#include "ui/language.h"
#include "util/system_language.h"

using namespace vl;
using test::LogCapture;
using test::LogRecord;

namespace {
constexpr const char* kCore = "vantorel_launcher_lib";

// Stands in for the dialog: it notes the question and keeps the reply callback, so a test decides
// whether and when the user answers.
struct Asked {
  int times = 0;
  std::string title, text;
  std::function<void(bool)> answer;
};

// The hook holds a reference to asked, which therefore has to outlive the returned hooks. Nothing
// is answered here, so a question stays open until the test calls asked.answer.
shell::DesktopHooks hooks_for(Asked& asked) {
  shell::DesktopHooks h;
  h.ask_yes_no = [&asked](std::string title, std::string text, std::function<void(bool)> answer) {
    ++asked.times;
    asked.title = std::move(title);
    asked.text = std::move(text);
    asked.answer = std::move(answer);
  };
  return h;
}

// The entry lies under the config folder, apart from the settings file, which lets a test break
// autostart while settings can still be saved.
std::filesystem::path autostart_entry(const test::TempHome& home) {
  return home.config() / "autostart" / "app.vantorel.launcher.desktop";
}
}  // namespace

TEST(StartupSetup, MinimizedMatchesOnlyTheWholeExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool minimized;
  } cases[] = {
      {{}, false},
      {{"--minimized"}, true},
      {{"--foo", "x", "--minimized"}, true},
      {{"--minimized=1"}, false},
      {{"--Minimized"}, false},
      {{"--MINIMIZED"}, false},
      {{"-minimized"}, false},
      {{"--minimizedx", " --minimized"}, false},
  };
  // The flag counts in any position but only as a complete, case-sensitive argument:
  // "--minimized=1" and " --minimized" with its leading space both give false.
  for (const auto& c : cases)
    EXPECT_EQ(shell::has_minimized_flag(c.args), c.minimized) << ::testing::PrintToString(c.args);
}

TEST(StartupSetup, FirstRunQuestionIsAskedOnlyWhenDue) {
  test::TempHome home;
  test::LauncherApp app;
  Asked asked;
  auto hooks = hooks_for(asked);

  shell::first_run_autostart_prompt(app, {"--minimized"}, hooks);
  EXPECT_EQ(asked.times, 0);  // a start at login never asks

  // A lookalike argument counts as a normal start. With no file, first_run_prompted reads as its
  // default of false, so the question is due.
  shell::first_run_autostart_prompt(app, {"--minimized-not"}, hooks);  // no settings file yet
  EXPECT_EQ(asked.times, 1);
  EXPECT_EQ(asked.title, "Vantorel Launcher");
  EXPECT_EQ(asked.text,
            "Launch Vantorel at login so you never miss news and in-game events? You can change this anytime in "
            "Settings.");

  // The answer callback was never called, so the flag is stored by hand here. The next start has
  // no --minimized, which leaves the stored flag as the only reason for the count to stay at 1.
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; }).ok());
  shell::first_run_autostart_prompt(app, {}, hooks);
  EXPECT_EQ(asked.times, 1);
}

TEST(StartupSetup, FirstRunAnswerIsStoredInOneSettingsCycle) {
  struct Case {
    const char* name;
    bool yes;
    // When false, a plain file takes the place of the config folder, so the autostart entry has
    // nowhere to be created.
    bool autostart_works;
    bool want_launch_at_login;
    bool want_entry;
    std::vector<LogRecord> want_logs;
  } cases[] = {
      {"no", false, true, false, false, {}},
      {"yes", true, true, true, true, {{kCore, spdlog::level::info, "first-run: autostart enabled by user"}}},
      {"yes but autostart fails", true, false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    if (!c.autostart_works) test::spit(home.config(), "a file where the config folder should be");
    test::LauncherApp app;
    auto& logs = LogCapture::get();
    // Cleared after the app is built, so that only records from handling the answer are examined.
    logs.clear();

    shell::handle_first_run_autostart_answer(app, c.yes);

    auto stored = settings::read();
    ASSERT_TRUE(stored.ok());
    // Stored in all three cases, failed autostart included, so the user is not asked again at the
    // next start.
    EXPECT_TRUE(stored->first_run_prompted);
    // launch_at_login follows what was achieved, not what was asked for: "yes" with a blocked
    // config folder still stores false, matching the absent entry.
    EXPECT_EQ(stored->launch_at_login, c.want_launch_at_login);
    EXPECT_EQ(std::filesystem::exists(autostart_entry(home)), c.want_entry);
    for (const auto& r : c.want_logs) EXPECT_EQ(logs.count(r), 1u) << r.message;
    if (c.yes && !c.autostart_works) {
      bool warned = false;
      for (const auto& r : logs.records()) {
        // rfind with position 0 tests only for a prefix; the reason after it depends on the failed
        // file operation.
        warned |= r.level == spdlog::level::warn && r.message.rfind("first-run: failed to enable autostart: ", 0) == 0;
      }
      EXPECT_TRUE(warned);
    }
  }
}

TEST(StartupSetup, AnUndecodableSettingsFileAsksAgainAndIsLeftAlone) {
  test::TempHome home;
  const std::string broken = "{\"close_to_tray\": nope";
  test::spit(settings::settings_path(), broken);
  test::LauncherApp app;
  Asked asked;
  auto hooks = hooks_for(asked);
  auto& logs = LogCapture::get();
  logs.clear();

  // A file that cannot be parsed reads as defaults, so the question looks due even if it was
  // answered before the file broke.
  shell::first_run_autostart_prompt(app, {}, hooks);
  ASSERT_EQ(asked.times, 1);
  // Storing the answer is a settings change, which is refused while the file cannot be parsed. The
  // refusal shows up as a warning and the broken bytes stay in place.
  asked.answer(false);

  EXPECT_EQ(test::slurp(settings::settings_path()), broken);
  bool warned = false;
  for (const auto& r : logs.records()) {
    warned |= r.target == kCore && r.level == spdlog::level::warn &&
              r.message.rfind("first-run: failed to persist settings: invalid settings JSON: ", 0) == 0;
  }
  EXPECT_TRUE(warned);
  shell::first_run_autostart_prompt(app, {}, hooks);
  // Since the first answer could not be stored, the flag still reads false and the question comes
  // back.
  EXPECT_EQ(asked.times, 2);
}

TEST(StartupSetup, SetupWithoutWindowsRegistersTheLocaleAndLogsTheTrayFailure) {
  test::TempHome home;
  test::LauncherApp app;
  Asked asked;
  auto hooks = hooks_for(asked);
  // Forces the tray step to fail with a known text, which must reappear after the fixed prefix in
  // the warning. Setup is expected to go on regardless.
  hooks.build_tray = [](desktop::App&) -> Status { return fail("no D-Bus session bus"); };
  auto& logs = LogCapture::get();
  logs.clear();

  shell::setup_app(app, {"--minimized"}, hooks);

  // try_state gives null for a state that was not registered, so this separates real registration
  // from current_locale's fallback, which would return the system language either way.
  EXPECT_NE(app.try_state<ui::ActiveLocale>(), nullptr);
  EXPECT_EQ(ui::current_locale(app), system_language());
  // Registered is not the same as ready: readiness comes only once a language has been stored.
  EXPECT_FALSE(ui::locale_ready(app));
  EXPECT_EQ(logs.count({kCore, spdlog::level::warn, "setup: failed to build tray: no D-Bus session bus"}), 1u);
  EXPECT_EQ(asked.times, 0);
}

TEST(StartupSetup, TrayMenuItemsAndTheirHandlers) {
  auto items = shell::tray_menu_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "tray_open");
  EXPECT_EQ(items[0].text, "Open Vantorel");
  EXPECT_EQ(items[1].id, "tray_quit");
  EXPECT_EQ(items[1].text, "Quit");

  test::LauncherApp app;
  shell::on_tray_menu_event(app, "tray_open");  // no main window: nothing happens
  shell::on_tray_menu_event(app, "tray_other");
  // Checked before tray_quit is sent, so the exit code seen afterwards can come only from that
  // item and not from the unknown id.
  EXPECT_FALSE(app.exit_code().has_value());
  shell::on_tray_menu_event(app, "tray_quit");
  EXPECT_EQ(app.exit_code(), 0);
}

TEST(StartupSetup, ActiveLocaleThroughTheCommand) {
  test::LauncherApp app;
  // Before registration the system language answers and stores are dropped.
  ui::store_active_locale(app, "fr");
  EXPECT_EQ(ui::current_locale(app), system_language());
  EXPECT_FALSE(ui::locale_ready(app));

  ui::register_active_locale(app);
  // The earlier "fr" was dropped rather than queued: registration starts from the system language.
  EXPECT_EQ(ui::current_locale(app), system_language());
  EXPECT_FALSE(ui::locale_ready(app));

  auto call = [&](Json args) {
    // Starts as a failure so that a handler that never replies cannot pass for a success. The
    // result is returned right after dispatch, so the command has to reply before invoke_dispatch
    // returns.
    Result<Json> answer = fail("no answer");
    Invoke inv{"set_active_locale", std::move(args), "main", [&](Result<Json> r) { answer = std::move(r); }};
    EXPECT_TRUE(invoke_dispatch(app, inv));
    return answer;
  };
  auto r = call({{"lang", "de"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(ui::current_locale(app), "de");
  EXPECT_TRUE(ui::locale_ready(app));

  ASSERT_TRUE(call({{"lang", ""}}).ok());  // stored unchanged, the empty text included
  EXPECT_EQ(ui::current_locale(app), "");
  // Registering again must not put the system language back over the stored value, nor reset
  // readiness.
  ui::register_active_locale(app);  // a second registration changes nothing
  EXPECT_EQ(ui::current_locale(app), "");
  EXPECT_TRUE(ui::locale_ready(app));

  // The command is still found, so invoke_dispatch returns true and the bad argument is reported
  // through the reply.
  auto missing = call(Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `lang` for command `set_active_locale`: command set_active_locale missing required key lang");
}
