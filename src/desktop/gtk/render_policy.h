// Whether the web views composite on the GPU. Without a GPU (a virtual machine, a machine
// without a working driver, a virtual X server) WebKit's compositor runs on a software GL
// renderer, which redraws and blends the whole window for every change: several times the CPU,
// about 200 MB more memory and a first frame seconds later than WebKit's own non-composited
// drawing, which repaints only what changed. A GPU shows up as a DRM render node.
//
// Header-only so that the benchmark's bare web view applies the same rule.
#pragma once

#include <glob.h>
#include "desktop/gtk/compat.h"

namespace vl::desktop::gtk {

inline bool gpu_render_node_present() {
  glob_t found{};
  const bool any = ::glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  ::globfree(&found);
  return any;
}

// A see-through window (the toast pop-up) composites even without a GPU: WebKit's own drawing
// repaints what changed over what it drew before, so wherever the page has become clear (behind
// a card that slid in) the old pixels stay on screen as a trail. Its window is small.
inline void apply_render_policy(WebKitSettings* settings, bool see_through = false) {
  if (!see_through && !gpu_render_node_present()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace vl::desktop::gtk
