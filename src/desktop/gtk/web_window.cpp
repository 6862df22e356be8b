#include "desktop/gtk/web_window.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/render_policy.h"
#include "desktop/gtk/test_hooks.h"
#include "util/log.h"

namespace vl::desktop::gtk {

namespace {
// Reloads after a crashed page process, per window, before the window is left as it is.
constexpr int kMaxReloadsAfterCrash = 3;

GdkRGBA opaque(std::uint32_t rgb) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}
}  // namespace

// ---- signal trampolines ---------------------------------------------------------------------

struct WindowSignals {
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<WebWindow*>(self)->on_delete();
  }
  static void destroy(GtkWidget*, gpointer self) { static_cast<WebWindow*>(self)->on_destroy(); }
  static gboolean focus_in(GtkWidget* w, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
    return FALSE;
  }
  static gboolean configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
    auto* win = static_cast<WebWindow*>(self);
    if (win->requested_size_ && e->width == win->requested_size_->first && e->height == win->requested_size_->second) {
      win->requested_size_.reset();
    }
    return FALSE;
  }
  static void map(GtkWidget* w, gpointer self) {
    auto* win = static_cast<WebWindow*>(self);
    // "Not focused when created" applies to the first showing only; a window that may take the
    // focus takes it when shown again later.
    if (!win->ever_shown_ && win->options_.focusable) gtk_window_set_focus_on_map(GTK_WINDOW(w), TRUE);
    win->ever_shown_ = true;
  }
  static void crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* win = static_cast<WebWindow*>(self);
    int& n = win->crash_reloads_;
    log::get(log::kCore)
        ->error("window {}: the page process ended ({})", win->label(),
                reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
    win->page_gone();
    if (n++ < kMaxReloadsAfterCrash) webkit_web_view_reload(view);
  }
  // Connected before WebKit's own handlers, which take the event: only its time is noted.
  static gboolean user_input(GtkWidget*, GdkEvent* e, gpointer self) {
    static_cast<WebWindow*>(self)->app_.note_user_input(gdk_event_get_time(e));
    return FALSE;
  }
};

// ---- construction ---------------------------------------------------------------------------

WebWindow::WebWindow(AppCore& app, WindowOptions options)
    : app_(app), main_(app.main()), options_(std::move(options)) {}

WebWindow::~WebWindow() = default;

std::string WebWindow::describe() const { return fmt::format("window `{}`", options_.label); }

Status WebWindow::build() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  content_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  settings_ = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  // A page taken back from the back/forward cache would keep the bridge key of its first load,
  // which the bridge no longer takes; the pages never navigate their top frame anyway.
  webkit_settings_set_enable_page_cache(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  apply_render_policy(settings_.get(), options_.transparent && options_.visible);
  if (app_.hooks() != nullptr) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), TRUE);
    app_.hooks()->content_made(content_.get());
  }

  // Every window's page runs in one web process: a second process would cost about 80 MB for
  // the small toast page. The bridge stays per window (each view has its own content manager).
  WebKitWebView* related = nullptr;
  for (const auto& other : app_.live_windows()) {
    if (other.get() != this && other->web_view() != nullptr) related = other->web_view();
    if (related != nullptr) break;
  }
  view_ = compat::new_web_view(app_.web_context(), content_.get(), settings_.get(), related);
  install_bridge();

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  apply_options();

  signals_.push_back(connect(window_, "delete-event", WindowSignals::delete_event, this));
  signals_.push_back(connect(window_, "destroy", WindowSignals::destroy, this));
  signals_.push_back(connect(window_, "focus-in-event", WindowSignals::focus_in, this));
  signals_.push_back(connect(window_, "configure-event", WindowSignals::configure, this));
  signals_.push_back(connect(window_, "map", WindowSignals::map, this));
  signals_.push_back(connect(view_, "web-process-terminated", WindowSignals::crashed, this));
  signals_.push_back(connect(view_, "button-press-event", WindowSignals::user_input, this));
  signals_.push_back(connect(view_, "key-press-event", WindowSignals::user_input, this));

  gtk_widget_realize(GTK_WIDGET(window_));
  if (options_.background_rgb && !options_.transparent) {
    compat::set_native_background(GTK_WIDGET(window_), opaque(*options_.background_rgb));
  }
  load_page();
  if (options_.visible) gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

void WebWindow::load_page() {
  auto start = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (self && !self->closed()) webkit_web_view_load_uri(self->view_, page_url(self->options_.url).c_str());
  };
  std::shared_ptr<WebWindow> first;
  if (!options_.load_after.empty() && options_.load_after != options_.label) first = app_.find(options_.load_after);
  if (first) {
    first->when_first_frame(std::move(start));
  } else {
    start();
  }
}

void WebWindow::apply_options() {
  const auto& o = options_;
  gtk_window_set_title(window_, o.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(o.width)), static_cast<int>(std::lround(o.height)));
  GdkGeometry geometry{};
  int hints = 0;
  if (o.min_width || o.min_height) {
    geometry.min_width = static_cast<int>(std::lround(o.min_width.value_or(1)));
    geometry.min_height = static_cast<int>(std::lround(o.min_height.value_or(1)));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (o.max_width || o.max_height) {
    geometry.max_width = static_cast<int>(std::lround(o.max_width.value_or(G_MAXSHORT)));
    geometry.max_height = static_cast<int>(std::lround(o.max_height.value_or(G_MAXSHORT)));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(window_, o.resizable);
  gtk_window_set_decorated(window_, o.decorations);
  gtk_window_set_deletable(window_, o.closable);
  gtk_window_set_skip_taskbar_hint(window_, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, o.skip_taskbar);
  gtk_window_set_keep_above(window_, o.always_on_top);
  // Read by the window manager when the window is mapped; set before the window is realized.
  if (o.notification) gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(window_, o.focusable);
  gtk_window_set_focus_on_map(window_, o.focus && o.focusable);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    // Without a compositing manager X11 has nothing to blend with: the clear parts show black.
    static std::once_flag warned;
    if (!gdk_screen_is_composited(screen)) {
      std::call_once(warned, [this] {
        log::get(log::kCore)->warn("window {}: no compositor runs; its transparent parts show black", options_.label);
      });
    }
  }
  if (o.background_rgb && !o.transparent) paint_background(*o.background_rgb);
  if (o.x && o.y) {
    gtk_window_move(window_, *o.x, *o.y);
  } else if (o.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  if (o.maximized) gtk_window_maximize(window_);
  if (o.fullscreen) gtk_window_fullscreen(window_);
}

// The page's background on the web view (shown until the page paints) and on the window
// itself (shown before the web view has drawn anything); build() gives it to the X window too
// once it is realized (shown before the toolkit has drawn anything).
void WebWindow::paint_background(std::uint32_t rgb) {
  const GdkRGBA color = opaque(rgb);
  webkit_web_view_set_background_color(view_, &color);
  auto css = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  const std::string text = fmt::format("window {{ background-color: #{:06x}; }}", rgb & 0xffffff);
  gtk_css_provider_load_from_data(css.get(), text.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// ---- the first frame ------------------------------------------------------------------------

namespace {

// Settles once the page has marked its first frame; in a world of its own, so that nothing of
// the page's own scripts is touched.
constexpr const char* kFirstFrameScript = R"JS(
  const marked = () => performance.getEntriesByName(mark, "mark").length > 0;
  if (!marked()) {
    await new Promise((resolve) => {
      const observer = new PerformanceObserver(() => {
        if (!marked()) return;
        observer.disconnect();
        resolve();
      });
      observer.observe({ type: "mark" });
    });
  }
  return true;
)JS";

struct FrameWatch {
  std::weak_ptr<WebWindow> window;
};

void drop_watch(gpointer data) { delete static_cast<FrameWatch*>(data); }

}  // namespace

struct FirstFrameSignals {
  static void marked(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FrameWatch> watch(static_cast<FrameWatch*>(data));
    Error error;
    // Fails when the page went away first; the wait after the load stands in then.
    auto value = Ref<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (auto window = watch->window.lock(); window && value) window->first_frame_shown("marked by the page");
  }
  static gboolean waited(gpointer data) {
    if (auto window = static_cast<FrameWatch*>(data)->window.lock()) window->first_frame_shown("no mark, waited");
    return G_SOURCE_REMOVE;
  }
};

void WebWindow::watch_first_frame() {
  // Hidden (a pop-up, a launcher started in the tray): no frame is drawn, none to wait for.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) {
    first_frame_shown("not shown");
    return;
  }
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "mark", "s", kFirstFrameMark);
  webkit_web_view_call_async_javascript_function(view_, kFirstFrameScript, -1, g_variant_dict_end(&dict),
                                                 "vantorel-first-frame", nullptr, nullptr, FirstFrameSignals::marked,
                                                 new FrameWatch{weak_from_this()});
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kFirstFrameWait.count()), FirstFrameSignals::waited,
                     new FrameWatch{weak_from_this()}, drop_watch);
}

void WebWindow::first_frame_shown(const char* how) {
  if (first_frame_) return;
  first_frame_ = true;
  log::get(log::kCore)->info("window {}: first frame shown ({})", options_.label, how);
  for (auto& fn : std::exchange(on_first_frame_, {})) fn();
  compat::prefer_dark_theme();
}

void WebWindow::when_first_frame(std::function<void()> fn) {
  if (first_frame_ || closed()) {
    fn();
  } else {
    on_first_frame_.push_back(std::move(fn));
  }
}

void WebWindow::page_gone() {
  if (options_.on_page_gone) options_.on_page_gone();
}

// ---- closing --------------------------------------------------------------------------------

gboolean WebWindow::on_delete() { return app_.close_requested(*this) ? TRUE : FALSE; }

void WebWindow::on_destroy() {
  auto self = shared_from_this();  // the registry may hold the last reference
  closed_ = true;
  signals_.clear();
  window_ = nullptr;
  view_ = nullptr;
  for (auto& fn : std::exchange(on_page_loaded_, {})) fn();
  for (auto& fn : std::exchange(on_first_frame_, {})) fn();
  app_.window_destroyed(options_.label);
}

}  // namespace vl::desktop::gtk
