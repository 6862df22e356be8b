// How a window is made: its label, page and the window-manager settings it starts with. The
// application configuration fills one for the main window; code that creates a window later
// (the toast pop-up) fills its own. Defaults are those of an ordinary application window.
//
// Thread safety: a plain value; copies may be made and read on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vl::desktop {

struct WindowOptions {
  std::string label;
  // A page of the application's own files, relative to its root ("index.html",
  // "index.html?view=toast"); the desktop layer serves it from the embedded table.
  std::string url = "index.html";
  std::string title;
  // Logical pixels of the content (the web view), without the window manager's frame.
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<int> x, y;  // logical pixels; none lets the window manager place it

  bool center = false;  // centred on its monitor when created
  bool focus = true;    // takes the keyboard focus when first shown
  bool visible = true;  // shown at once when created
  bool create = true;   // made at start (configuration windows only)
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;  // the window manager's own title bar and frame
  bool shadow = true;
  bool focusable = true;  // false: never activated, keyboard focus is never given to it
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;  // the page's transparent areas show what lies behind the window
  bool always_on_top = false;
  bool skip_taskbar = false;
  // A pop-up notification rather than an ordinary window: the window manager is told so (on X11
  // the notification window type), so tiling and other managers place it as a pop-up instead of
  // arranging it among the application windows.
  bool notification = false;
  // The page's own background colour (0xRRGGBB) for a window that is not transparent: painted
  // by the window and its web view before the page has loaded, so a dark page does not flash
  // white. None keeps the toolkit's colours.
  std::optional<std::uint32_t> background_rgb;
  // The label of a window whose first page this one's waits for: the page starts loading once
  // that one has shown its first complete frame (or that window has gone; the desktop layer
  // says how it tells the frame). All pages share one web process, so a page nobody sees yet
  // (the hidden pop-up's) would otherwise take that process's time from the first frames of
  // the one on screen. Empty, or no such window: the page loads at once.
  std::string load_after;

  // Runs on the main thread whenever the window's page goes away: a new load starts (a reload
  // or a navigation) or the page's process ended. A page that keeps state with the launcher (the
  // pop-up's "ready to receive toasts") has lost it then.
  std::function<void()> on_page_gone;
};

}  // namespace vl::desktop
