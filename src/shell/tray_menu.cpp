#include "shell/tray_menu.h"

#include "ui/main_window.h"

namespace vl::shell {

std::vector<TrayItem> tray_menu_items() { return {{kTrayOpenId, "Open Vantorel"}, {kTrayQuitId, "Quit"}}; }

void on_tray_menu_event(desktop::App& app, std::string_view item_id) {
  if (item_id == kTrayOpenId) {
    ui::show_main_window(app);
  } else if (item_id == kTrayQuitId) {
    app.exit(0);
  }
}

}  // namespace vl::shell
