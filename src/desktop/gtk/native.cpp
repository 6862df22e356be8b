#include "desktop/gtk/native.h"

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/web_window.h"

namespace vl::desktop::gtk {

GtkWindow* native_window(Window& window) {
  auto* w = dynamic_cast<WebWindow*>(&window);
  return w != nullptr ? w->gtk_window() : nullptr;
}

WebKitWebView* native_web_view(Window& window) {
  auto* w = dynamic_cast<WebWindow*>(&window);
  return w != nullptr ? w->web_view() : nullptr;
}

GdkPixbuf* default_icon(GtkApp& app) { return app.core().default_icon(); }

}  // namespace vl::desktop::gtk
