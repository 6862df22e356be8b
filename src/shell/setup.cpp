/*
 * Brings up the launcher's parts in a fixed order once the application handle exists: playtime
 * recovery, shared state, toast window, tray, main window, pollers and finally the first-run
 * question. A failed recovery or tray is logged and the start goes on. The hooks decide which
 * desktop-dependent steps take place, and the minimized flag steers both the window and the
 * question.
 */
#include "shell/setup.h"

#include <algorithm>

#include "auth/commands.h"
#include "chat/poller.h"
#include "launch/playtime.h"
#include "push/poller.h"
#include "settings/settings.h"
#include "toast/toast.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "util/log.h"
#include "util/posix.h"

namespace vl::shell {

bool has_minimized_flag(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kMinimizedArg) != arguments.end();
}

std::vector<std::string> process_arguments() {
  // As the process got them, before any toolkit took its own options out of argv.
  auto all = posix::self_arguments();
  // The empty check also protects std::next below. A start as "launcher --minimized" yields just
  // "--minimized".
  if (!all || all->empty()) return {};
  return std::vector<std::string>(std::next(all->begin()), all->end());
}

void setup_app(desktop::App& app, const std::vector<std::string>& arguments, const DesktopHooks& hooks) {
  auto log = log::get(log::kCore);

  if (auto recovered = launch::recover_stale_playtime_session(); !recovered) {
    log->warn("setup: failed to recover stale playtime session: {}", recovered.error());
  }

  ui::register_active_locale(app);
  auth::provide_signed_in_player(app);
  // The pop-up's state, its hidden window (so a toast rarely waits for a page to load) and the
  // watchdog that hides a pop-up whose page stopped answering.
  app.manage<toast::ToastState>();
  toast::prewarm_toast_window(app);
  // The watchdog is a loop that keeps using app, so it depends on the same flag as the pollers.
  if (hooks.start_pollers) toast::toast_watchdog(app);

  if (hooks.build_tray) {
    if (auto tray = hooks.build_tray(app); !tray) log->warn("setup: failed to build tray: {}", tray.error());
  } else {
    log->warn("setup: failed to build tray: {}", "no tray on this desktop layer");
  }

  apply_startup_visibility(app, arguments);
  // The push-feed poller, then the chat poller.
  if (hooks.start_pollers) {
    push::push_poller(app);
    chat::start_chat_poller(app);
  }
  // ask_yes_no returns at once, so set-up ends without waiting for the answer.
  first_run_autostart_prompt(app, arguments, hooks);
}

void apply_startup_visibility(desktop::App& app, const std::vector<std::string>& arguments) {
  auto window = app.window(ui::kMainWindowLabel);
  if (!window) return;
  // Nothing here hides the window; it stays hidden because show is not called.
  if (has_minimized_flag(arguments)) {
    (void)window->set_skip_taskbar(true);
    log::get(log::kCore)->info("startup: --minimized present, starting hidden in tray");
    return;
  }
  (void)window->show();
}

void first_run_autostart_prompt(desktop::App& app, const std::vector<std::string>& arguments,
                                const DesktopHooks& hooks) {
  // A minimized start leaves first_run_prompted as it was, so the question is still due at the
  // next ordinary start.
  if (has_minimized_flag(arguments)) return;
  if (settings::load_settings().first_run_prompted) return;
  if (!hooks.ask_yes_no) return;
  // The answer arrives later on another thread and app is captured by reference, so app must
  // outlive the open box.
  hooks.ask_yes_no(kFirstRunTitle, kFirstRunText, [&app](bool yes) { handle_first_run_autostart_answer(app, yes); });
}

void handle_first_run_autostart_answer(desktop::App& app, bool yes) {
  auto log = log::get(log::kCore);
  bool enabled = false;
  if (yes) {
    // Enabling comes before the settings cycle, so the record stores what really happened and the
    // settings lock is not held meanwhile.
    if (auto r = app.autostart().enable(); r) {
      enabled = true;
      log->info("first-run: autostart enabled by user");
    } else {
      log->warn("first-run: failed to enable autostart: {}", r.error());
    }
  }
  auto stored = settings::update_settings([enabled](settings::LauncherSettings& s) {
    // Set only on success; a No or a failed enable leaves the stored value alone.
    // first_run_prompted is set in all three cases, so a failed enable does not bring the question
    // back.
    if (enabled) s.launch_at_login = true;
    s.first_run_prompted = true;
  });
  if (!stored) log->warn("first-run: failed to persist settings: {}", stored.error().text());
}

void on_second_instance(desktop::App& app, const std::vector<std::string>&, const std::string&) {
  // The task holds a reference to app and may run after this function has returned.
  app.run_on_main([&app] { ui::show_main_window(app); });
}

}  // namespace vl::shell
