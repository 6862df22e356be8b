#include "ui/main_window.h"

#include "app/config.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vl::ui {

void on_tray_host_changed(desktop::App& app, bool present) {
  app.manage<TrayHost>().present = present;
  log::get(log::kCore)
      ->info(present ? "tray: a StatusNotifier host shows the tray icon"
                     : "tray: no StatusNotifier host shows the tray icon");
}

bool tray_host_present(desktop::App& app) {
  const auto* host = app.try_state<TrayHost>();
  return host != nullptr && host->present;
}

namespace {
// The main window, made again from the configuration when it was closed for good.
std::shared_ptr<desktop::Window> main_window_or_new(desktop::App& app) {
  if (auto window = app.window(kMainWindowLabel)) return window;
  auto options = app::configured_window(kMainWindowLabel);
  if (!options) return nullptr;
  auto made = app.create_window(*options);
  if (!made) {
    log::get(log::kCore)->warn("main window: cannot make it again: {}", made.error());
    return nullptr;
  }
  return *made;
}
}  // namespace

void show_main_window(desktop::App& app) {
  auto window = main_window_or_new(app);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_skip_taskbar(false);
  // set_focus presents the window; when the window manager refuses to hand it the focus, the
  // user is asked to look at it instead (the taskbar entry is marked urgent).
  if (!window->set_focus()) (void)window->request_attention();
}

bool on_close_requested(desktop::App& app, desktop::Window& window) {
  if (!settings::load_settings().close_to_tray) return false;
  if (!tray_host_present(app)) {
    (void)window.minimize();
    return true;
  }
  (void)window.hide();
  (void)window.set_skip_taskbar(true);
  return true;
}

}  // namespace vl::ui
