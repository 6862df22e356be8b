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

// Looked up once: the pop-up asks at every showing and hiding.
inline bool gpu_render_node_present() {
  static const bool any = [] {
    glob_t found{};
    const bool present = ::glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return present;
  }();
  return any;
}

// A see-through window (the toast pop-up) composites even without a GPU while it is shown.
// Without compositing, WebKitGTK 2.46 to 2.50 (Skia) merges each update into the view's backing
// store in the UI process by blending it over the old pixels where it means to replace them
// (ShareableBitmap::paint drops CompositeOperator::Copy; WebKit bug 319864, fixed upstream in
// 317608@main). A pixel's alpha can then only grow until the view changes size: where the page
// becomes clear (beside a card that slid in, after one left) the old pixels stay as a trail, and
// each repaint of a shadow or a rounded corner darkens it (the life bar's strip spans the card's
// lower corners). Neither the page nor the GTK draw can undo that; a resize would, but the slide,
// the fade and the bar would need one per frame. Once the WebKitGTK in use has the fix, the pop-up
// can draw like the main window; the whole-road test looks for the trail.
//
// While hidden it draws nothing on screen, so it starts non-composited and composites only from
// just before it is shown until it is hidden again (`composite`: shown); WebKit switches the
// running view. A launcher that has shown no toast since it started (its usual idle) so spares
// the software GL renderer in both processes, some 15 to 20 MiB. Once the renderer has run, hiding
// gives little of that back; the first showing waits a few frames longer for the first
// composited frame (the window stays clear until then).
inline void apply_render_policy(WebKitSettings* settings, bool composite = false) {
  if (gpu_render_node_present()) return;
  webkit_settings_set_hardware_acceleration_policy(
      settings, composite ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace vl::desktop::gtk
