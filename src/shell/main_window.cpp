#include "shell/main_window.h"

#include "settings/settings.h"

namespace vl {

void show_main_window(desktop::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_skip_taskbar(false);
  // set_focus presents the window; when the window manager refuses to hand it the focus, the
  // user is asked to look at it instead (the taskbar entry is marked urgent).
  if (!window->set_focus()) (void)window->request_attention();
}

bool on_close_requested(desktop::Window& window) {
  if (!settings::load_settings().close_to_tray) return false;
  (void)window.hide();
  (void)window.set_skip_taskbar(true);
  return true;
}

}  // namespace vl
