// How the main window comes back from the tray and goes to it: `show_main_window` for the
// tray, a second start and a chat toast's click, and the close handling of every window.
//
// Thread safety: both functions run on the main thread (the window operations of the desktop
// layer hop there themselves, so calling them elsewhere is safe but slower).
#pragma once

#include "desktop/app.h"

namespace vl {

inline constexpr const char* kMainWindowLabel = "main";

// Shows the main window, restores it from the minimised state, puts it back on the taskbar and
// brings it to the front, or asks the window manager to draw attention to it when the focus is
// refused. Each step's failure is ignored and the next one is tried; without a main window (it
// was closed for good) nothing happens.
void show_main_window(desktop::App& app);

// The close request of any window: with close to tray on (also when the settings cannot be
// read) the window is hidden and taken off the taskbar, and the answer is true (keep the
// window); with it off the answer is false and the window closes as usual.
bool on_close_requested(desktop::Window& window);

}  // namespace vl
