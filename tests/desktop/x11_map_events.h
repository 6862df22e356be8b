// What the X server says about one window being shown and hidden, and about the pop-up menus
// (override-redirect top-level windows of the popup-menu type) mapped on the screen, read in the server's own
// order over a connection of the test's own. Because the order is the server's, a pop-up that
// a program maps after it showed or hid a window comes after those events here: the pop-up
// marks that everything the program asked for before it has happened.
// Xlib's macros stay in x11_map_events.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vl::desktop_test {

class MapEvents {
 public:
  enum class Kind { Shown, Hidden };

  // Fails the test (and records nothing) when the display cannot be opened.
  MapEvents(const std::string& display, unsigned long window);
  ~MapEvents();
  MapEvents(const MapEvents&) = delete;
  MapEvents& operator=(const MapEvents&) = delete;

  // The window's shows and hides so far, in order (reads what has arrived, waits for nothing).
  std::vector<Kind> window_events();
  // How many pop-ups were mapped so far, and how many are mapped now.
  int popups_mapped();
  int popups_open();

 private:
  void read();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::desktop_test
