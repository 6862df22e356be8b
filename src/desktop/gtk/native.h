// The toolkit objects behind the portable handles, for the other parts of desktop/gtk (tray,
// dialogs) that need them. Nothing outside desktop/gtk includes this header.
//
// Thread safety: main thread only.
#pragma once

#include "desktop/app.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/gtk_app.h"

namespace vl::desktop::gtk {

// The GtkWindow of a window of this application; null when it is closed or not one of ours.
GtkWindow* native_window(Window& window);
// The web view of a window; null when it is closed or not one of ours.
WebKitWebView* native_web_view(Window& window);
// The default window icon (32 x 32), owned by the application; also set as GTK's default icon.
GdkPixbuf* default_icon(GtkApp& app);

}  // namespace vl::desktop::gtk
