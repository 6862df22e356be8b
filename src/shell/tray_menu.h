// The launcher's tray icon as the desktop layer builds it: identifier, tooltip, the two menu
// items, and what a menu choice does. The icon's own activation (where the panel offers one)
// chooses "Open Vantorel".
//
// Thread safety: the handlers run on the main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.h"

namespace vl::shell {

inline constexpr const char* kTrayId = "vantorel-tray";
inline constexpr const char* kTrayTooltip = "Vantorel Launcher";
inline constexpr const char* kTrayOpenId = "tray_open";
inline constexpr const char* kTrayQuitId = "tray_quit";

struct TrayItem {
  std::string id;
  std::string text;
};

// "Open Vantorel" then "Quit", both enabled, no accelerators, no separators.
std::vector<TrayItem> tray_menu_items();

// tray_open shows the main window; tray_quit ends the application with exit code 0; any other
// identifier does nothing.
void on_tray_menu_event(desktop::App& app, std::string_view item_id);

}  // namespace vl::shell
