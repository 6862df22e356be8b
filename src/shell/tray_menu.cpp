#include "shell/tray_menu.h"

#include "shell/main_window.h"

namespace vl::startup {

std::vector<TrayItem> tray_menu_items() { return {{kTrayOpenId, "Open Vantorel"}, {kTrayQuitId, "Quit"}}; }

void on_tray_menu_event(desktop::App& app, std::string_view item_id) {
  if (item_id == kTrayOpenId) {
    show_main_window(app);
  } else if (item_id == kTrayQuitId) {
    app.exit(0);
  }
}

}  // namespace vl::startup
