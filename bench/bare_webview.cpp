// The floor that the launcher's start-up and memory are measured against: the same two windows
// the launcher opens, each a GTK window with one WebKitWebView on a trivial inline page, nothing
// else: the main window shown, a toast-sized second one hidden, its view related to the first
// (one web process for both, as the launcher's are), under the launcher's rendering rule. bench_startup_memory starts
// it the same way it starts the launcher and reads its standard output:
//   BARE_LOADED <monotonic ns>    the page's load finished (load-changed FINISHED)
//   BARE_PAINTED <monotonic ns>   two animation frames later: the page's first frame is on screen
// The process then idles until it is ended (SIGTERM or the window is closed).
//
// With --page DIR the main window shows DIR/index.html instead, served from DIR through a URI
// scheme of this program's own, as the launcher serves its page from its own scheme: the bench
// puts the launcher's page there as static markup (its styles, fonts and pictures, no script),
// the floor of that page's own first frame.
//
//   bench_bare_webview [--page DIR] [width height]   (default 1120 900, the size of the launcher's main window)
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include "desktop/gtk/render_policy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>bare</title>
<style>html,body{margin:0;height:100%;background:#1a1530;color:#f4efff;font-family:sans-serif}
h1{margin:0;padding:48px;font-size:48px}</style></head>
<body><h1>Bare web view</h1></body></html>)HTML";

// The scheme --page serves DIR on, as bench://page/<path>.
constexpr const char* kPageScheme = "bench";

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

// The types the launcher's page is made of; WebKit loads a style sheet or a font only under its own.
const char* content_type_of(const std::string& path) {
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},        {".css", "text/css"},    {".woff2", "font/woff2"},  {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".png", "image/png"},   {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},       {".avif", "image/avif"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
      {".json", "application/json"},
  };
  for (const auto& [ext, type] : kTypes) {
    const std::size_t n = std::strlen(ext);
    if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return type;
  }
  return "application/octet-stream";
}

void answer_missing(WebKitURISchemeRequest* request, const char* reason) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, reason);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// bench://page/<path>: the file at DIR/<path>, streamed as WebKit reads it (as the launcher's
// scheme streams its files), never a path out of DIR.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  const auto* dir = static_cast<const std::string*>(data);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw != nullptr && *raw != '\0' ? raw : "/";
  if (path == "/") path = "/index.html";
  if (path.find("..") != std::string::npos) return answer_missing(request, "outside the page's folder");
  const std::string file = *dir + path;
  struct stat st {};
  GFile* f = g_file_new_for_path(file.c_str());
  GFileInputStream* in = ::stat(file.c_str(), &st) == 0 ? g_file_read(f, nullptr, nullptr) : nullptr;
  g_object_unref(f);
  if (in == nullptr) {
    std::printf("BARE_MISSING %s\n", path.c_str());
    std::fflush(stdout);
    return answer_missing(request, "no such file");
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(in), st.st_size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type_of(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(in);
}

gboolean on_term(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int width = 1120, height = 900;
  std::string page_dir;
  int first = 1;
  if (argc >= 3 && std::strcmp(argv[1], "--page") == 0) {
    page_dir = argv[2];
    first = 3;
  }
  if (argc >= first + 2) {
    width = std::atoi(argv[first]);
    height = std::atoi(argv[first + 1]);
  }
  if (!page_dir.empty()) {
    // Registered before the first view: the related second view shares the context.
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_file, &page_dir, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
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
  if (page_dir.empty()) {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kPageScheme) + "://page/index.html").c_str());
  }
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
