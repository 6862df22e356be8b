// Every difference between the GTK and WebKitGTK versions the launcher builds against sits
// here, so the rest of desktop/gtk is written against one API. Built and tested with GTK 3.24
// and WebKitGTK 2.50 (API 4.1). This is also the one place that includes the toolkit headers.
//
// Thread safety: every helper here touches toolkit objects and runs on the main thread only.
#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
// <gdk/gdkx.h> is not included here: Xlib defines macros (Status, None, Bool, True) that break
// portable headers included after it. Code that needs Xlib includes it last and alone.

// Replies to script messages (the page's calls) need 2.40; WebKitURISchemeResponse (status
// codes and content types for the embedded files) needs 2.36.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is required (script message replies)"
#endif

namespace vl::desktop::gtk::compat {

// A web view on the shared context with its own content manager. With `related` it shares that
// view's web process (and so its context) instead of starting one of its own. The construct
// properties are the form both the 4.1 and the 6.0 API accept.
inline WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                   WebKitSettings* settings, WebKitWebView* related = nullptr) {
  if (related != nullptr) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                        "settings", settings, nullptr));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, nullptr));
}

// The web context with its own persistent storage folders (the page's local storage holds the
// player's language choice). 4.1 keeps them on a website data manager; 6.0 on a network session.
// `memory_pressure` (may be null) applies to every web process of the context.
inline WebKitWebContext* new_web_context(const char* data_dir, const char* cache_dir,
                                         WebKitMemoryPressureSettings* memory_pressure) {
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                          "memory-pressure-settings", memory_pressure, nullptr));
  g_object_unref(manager);
  return ctx;
}

// The pages are dark: the toolkit's widgets (the first-run question, the tray's fallback menu,
// WebKit's context menu and pickers) take the theme's dark variant to match them instead of
// opening light over the dark window, and WebKit tells every frame the player prefers dark (the
// in-app browser's sites follow it). Asked for once a window's first page is drawn, or before
// that by the first such widget made, not at start: the toolkit then loads its theme again,
// about 20 ms of the main thread that came before the main view's web process could start. The
// launcher's own pages set their colour scheme and ground themselves. Set only while it is not:
// every setting of it, even to the value it has, makes the toolkit load its theme again.
inline void prefer_dark_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  if (!dark) g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

// The colour the X server itself fills the window with wherever the launcher has not drawn:
// at its first showing until the toolkit's first draw, and whenever it is uncovered while the
// main thread is busy. GTK 3 gives a top-level window none, so the server shows what lay below
// (black on an empty screen). After the window is realized; the call is deprecated in GTK 3.22
// (GTK draws everything itself) but still sets the X window's background.
inline void set_native_background(GtkWidget* widget, const GdkRGBA& color) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(window, &color);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Runs a script in the top frame's page world and drops its result.
inline void run_script(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A window's frame size around its content, for centring; (0, 0) until the frame is known.
inline void frame_extents(GtkWindow* window, int* extra_w, int* extra_h) {
  *extra_w = *extra_h = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
  if (frame.width >= w && frame.height >= h) {
    *extra_w = frame.width - w;
    *extra_h = frame.height - h;
  }
}

// A Content-Type header on a scheme response, so the page's fetch() sees the type too. The 4.1
// API takes libsoup 3 headers.
inline void set_content_type_header(WebKitURISchemeResponse* response, const char* type) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
}

}  // namespace vl::desktop::gtk::compat
