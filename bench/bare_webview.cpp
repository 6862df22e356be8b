// The floor that the launcher's start-up and memory are measured against: the same two windows
// the launcher opens, each a GTK window with one WebKitWebView on a trivial inline page, nothing
// else: the main window shown, a toast-sized second one hidden, its view related to the first
// (one web process for both, as the launcher's are), under the launcher's rendering rule. bench_startup_memory starts
// it the same way it starts the launcher and reads its standard output:
//   BARE_LOADED <monotonic ns>    the page's load finished (load-changed FINISHED)
//   BARE_PAINTED <monotonic ns>   two animation frames later: the page's first frame is on screen
// The process then idles until it is ended (SIGTERM or the window is closed).
//
//   bench_bare_webview [width height]   (default 1120 900, the size of the launcher's main window)
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include "desktop/gtk/render_policy.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>bare</title>
<style>html,body{margin:0;height:100%;background:#1a1530;color:#f4efff;font-family:sans-serif}
h1{margin:0;padding:48px;font-size:48px}</style></head>
<body><h1>Bare web view</h1></body></html>)HTML";

// The same probe the launcher's page gets: settle when two animation frames have passed.
constexpr const char* kPaintProbe =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;";

long long monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void print_mark(const char* name) {
  std::printf("%s %lld\n", name, monotonic_ns());
  std::fflush(stdout);
}

void painted(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::printf("BARE_ERROR %s\n", error != nullptr ? error->message : "unknown failure");
    std::fflush(stdout);
    g_clear_error(&error);
    return;
  }
  g_object_unref(value);
  print_mark("BARE_PAINTED");
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  print_mark("BARE_LOADED");
  webkit_web_view_call_async_javascript_function(view, kPaintProbe, -1, nullptr, nullptr, nullptr, nullptr, painted,
                                                 nullptr);
}

gboolean on_term(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int width = 1120, height = 900;
  if (argc >= 3) {
    width = std::atoi(argv[1]);
    height = std::atoi(argv[2]);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  vl::desktop::gtk::apply_render_policy(settings);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);

  // The second window, like the launcher's toast window: made at start, kept hidden.
  GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(second), 368, 392);
  GtkWidget* second_view = webkit_web_view_new_with_related_view(WEBKIT_WEB_VIEW(view));
  gtk_container_add(GTK_CONTAINER(second), second_view);
  gtk_widget_show(second_view);
  gtk_widget_realize(second);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(second_view), kPage, "about:blank");
  g_object_unref(settings);

  g_unix_signal_add(SIGTERM, on_term, nullptr);
  g_unix_signal_add(SIGINT, on_term, nullptr);
  gtk_main();
  return 0;
}
