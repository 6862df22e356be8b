/*
 * Asks the X server, over a connection opened and closed within each call, how many rectangles
 * make up a window's pointer input region, and turns a GDK window into the id that question needs.
 */
#include "x11_input_shape.h"

// Xlib last and alone: its macros break what would follow.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace vl::desktop_test {

std::optional<int> input_shape_rectangles(const std::string& display, unsigned long window) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return std::nullopt;
  int event_base = 0, error_base = 0;
  std::optional<int> out;
  // Without the shape extension the answer stays empty, which differs from 0, a region with no
  // rectangles.
  if (XShapeQueryExtension(dpy, &event_base, &error_base)) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, window, ShapeInput, &count, &ordering);
    out = count;
    if (rects != nullptr) XFree(rects);
  }
  XCloseDisplay(dpy);
  return out;
}

unsigned long x11_id(GdkWindow* window) {
  return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

}  // namespace vl::desktop_test
