// The input shape of an X window as the X server holds it, read over a connection of its own.
// Xlib's macros stay in x11_input_shape.cpp.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string>

namespace vl::desktop_test {

// The number of rectangles of the window's input shape (0: it takes no pointer input), or
// nothing when the display or window cannot be read.
std::optional<int> input_shape_rectangles(const std::string& display, unsigned long window);
// The X window id of a toolkit window (0 before it is realized).
unsigned long x11_id(GdkWindow* window);

}  // namespace vl::desktop_test
