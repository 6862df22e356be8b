// Routes the toolkit's own log records (GLib, GTK, GDK, WebKit, the tray menu library) into the
// launcher's log under a target per library, where they are held to Warn like every other
// library's records.
//
// Thread safety: call once, on the main thread, before the toolkit is initialised. The writer
// it installs runs on whatever thread logs.
#pragma once

namespace vl::desktop::gtk {

void route_toolkit_logs();

}  // namespace vl::desktop::gtk
