// How the main window comes back from the tray and goes to it: `show_main_window` for the
// tray, a second start and a chat toast's click, and the close handling of every window.
//
// Thread safety: the functions run on the main thread (the window operations of the desktop
// layer hop there themselves, so calling them elsewhere is safe but slower); TrayHost may be
// read and written from any thread.
#pragma once

#include <atomic>

#include "desktop/app.h"

namespace vl::ui {

inline constexpr const char* kMainWindowLabel = "main";

// Whether a panel shows the tray icon (a StatusNotifier host is registered). Only then can a
// window hidden to the tray be found again by the player.
struct TrayHost {
  std::atomic<bool> present{false};
};

// Records whether a StatusNotifier host is there (held by the application as TrayHost) and logs
// each change.
void on_tray_host_changed(desktop::App& app, bool present);
// False when nothing is recorded.
bool tray_host_present(desktop::App& app);

// Shows the main window, restores it from the minimised state, puts it back on the taskbar and
// brings it to the front, or asks the window manager to draw attention to it when the focus is
// refused. Each step's failure is ignored and the next one is tried. A main window that was
// closed for good is made again from the application configuration first, so a second start
// always brings a window back.
void show_main_window(desktop::App& app);

// The close request of any window: with close to tray on (also when the settings cannot be
// read) the window is kept and the answer is true: hidden and taken off the taskbar while a
// tray host shows the icon, else minimised (hiding it would leave nothing the player can see).
// With close to tray off the answer is false and the window closes as usual.
bool on_close_requested(desktop::App& app, desktop::Window& window);

}  // namespace vl::ui
