#include "desktop/gtk/web_window.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <future>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/bridge_script.h"
#include "desktop/gtk/test_hooks.h"
#include "util/log.h"

namespace vl::desktop::gtk {

namespace {

// How long a worker waits for the main thread to answer a window query.
constexpr auto kQueryTimeout = std::chrono::seconds(5);
// Reloads after a crashed page process, per window, before the window is left as it is.
constexpr int kMaxReloadsAfterCrash = 3;

std::string random_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

std::string envelope(const Result<Json>& r) {
  Json e = Json::object();
  if (r) {
    e["ok"] = *r;
  } else {
    e["err"] = r.error();
  }
  return e.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page's pending answer. WebKit objects are released on the main thread; an answer that
// never came (a task dropped at exit) still settles the page's promise with an error.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  bool answered = false;

  void answer(const std::string& text) {
    if (answered) return;
    answered = true;
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  ~PendingReply() {
    if (!answered) answer(envelope(fail("the call ended without an answer")));
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

// An empty region: the window takes no pointer input at all.
void set_input_passthrough(GtkWindow* window, bool ignore) {
  if (ignore) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), none);
    cairo_region_destroy(none);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
  }
}

// The default icon with a red dot in a white ring at its lower right: the unread badge.
GdkPixbuf* badge_icon(GdkPixbuf* base) {
  const int size = 64;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  if (base != nullptr) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(base, size, size, GDK_INTERP_BILINEAR);
    gdk_cairo_set_source_pixbuf(cr, scaled, 0, 0);
    cairo_paint(cr);
    g_object_unref(scaled);
  }
  const double cx = size * 0.74, cy = size * 0.74, r = size * 0.24;
  cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, r * 0.72, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 0.86, 0.15, 0.15);
  cairo_fill(cr);
  cairo_destroy(cr);
  GdkPixbuf* out = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return out;
}

GdkMonitor* fallback_monitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

MonitorGeometry geometry_of(GdkMonitor* m, int index) {
  MonitorGeometry g;
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  GdkRectangle r, wa;
  gdk_monitor_get_geometry(m, &r);
  gdk_monitor_get_workarea(m, &wa);
  const char* model = gdk_monitor_get_model(m);
  g.name = model != nullptr && *model != '\0' ? model : fmt::format("monitor {}", index);
  g.x = r.x * s;
  g.y = r.y * s;
  g.width = r.width * s;
  g.height = r.height * s;
  g.scale = s;
  g.work_area = MonitorInfo{wa.x * s, wa.y * s, wa.width * s, wa.height * s, static_cast<double>(s), g.name};
  return g;
}

int monitor_index(GdkDisplay* display, GdkMonitor* m) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == m) return i;
  }
  return 0;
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
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    static_cast<WebWindow*>(self)->on_load_changed(event);
  }
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
    return static_cast<WebWindow*>(self)->on_decide_policy(d, t);
  }
  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<WebWindow*>(self)->on_message(value, reply);
    return TRUE;
  }
  static void crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* win = static_cast<WebWindow*>(self);
    int& n = win->crash_reloads_;
    log::get(log::kCore)
        ->error("window {}: the page process ended ({})", win->label(),
                reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
    if (n++ < kMaxReloadsAfterCrash) webkit_web_view_reload(view);
  }
};

// ---- construction ---------------------------------------------------------------------------

WebWindow::WebWindow(AppCore& app, WindowOptions options) : app_(app), options_(std::move(options)) {}

WebWindow::~WebWindow() {
  signals_.clear();
  if (bridge_script_ != nullptr) webkit_user_script_unref(bridge_script_);
}

Status WebWindow::build() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  content_ = Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  settings_ = Ref<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  if (app_.hooks() != nullptr) webkit_settings_set_enable_write_console_messages_to_stdout(settings_.get(), TRUE);

  view_ = compat::new_web_view(app_.web_context(), content_.get(), settings_.get());
  install_bridge();

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  apply_options();

  signals_.push_back(connect(window_, "delete-event", WindowSignals::delete_event, this));
  signals_.push_back(connect(window_, "destroy", WindowSignals::destroy, this));
  signals_.push_back(connect(window_, "focus-in-event", WindowSignals::focus_in, this));
  signals_.push_back(connect(window_, "configure-event", WindowSignals::configure, this));
  signals_.push_back(connect(window_, "map", WindowSignals::map, this));
  signals_.push_back(connect(view_, "load-changed", WindowSignals::load_changed, this));
  signals_.push_back(connect(view_, "decide-policy", WindowSignals::decide_policy, this));
  signals_.push_back(connect(view_, "web-process-terminated", WindowSignals::crashed, this));

  gtk_widget_realize(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, page_url(options_.url).c_str());
  if (options_.visible) gtk_widget_show(GTK_WIDGET(window_));
  return {};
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
  gtk_window_set_accept_focus(window_, o.focusable);
  gtk_window_set_focus_on_map(window_, o.focus && o.focusable);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  if (o.x && o.y) {
    gtk_window_move(window_, *o.x, *o.y);
  } else if (o.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  if (o.maximized) gtk_window_maximize(window_);
  if (o.fullscreen) gtk_window_fullscreen(window_);
}

// ---- the page bridge ------------------------------------------------------------------------

void WebWindow::install_bridge() {
  const std::string name(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), name.c_str(), nullptr);
  signals_.push_back(
      connect(content_.get(), ("script-message-with-reply-received::" + name).c_str(), WindowSignals::message, this));
}

// A new key for every load: the page being loaded gets it in its top frame's user script; the
// old page's key stays valid until the new page commits, so its last calls still answer.
void WebWindow::rotate_key() {
  pending_key_ = random_key();
  if (bridge_script_ != nullptr) {
    webkit_user_content_manager_remove_script(content_.get(), bridge_script_);
    webkit_user_script_unref(bridge_script_);
  }
  static const char* const allow[] = {"vantorel://localhost/*", nullptr};
  bridge_script_ = webkit_user_script_new(bridge_script(pending_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_.get(), bridge_script_);
}

void WebWindow::on_load_changed(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      rotate_key();
      break;
    case WEBKIT_LOAD_COMMITTED:
      key_ = pending_key_;
      listeners_.clear();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (auto* hooks = app_.hooks()) hooks->page_loaded(*this);
      break;
    default:
      break;
  }
}

bool WebWindow::showing_own_page() const {
  if (closed()) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_own_url(uri);
}

namespace {
// Scheme and host of an address for the log; its path and query may carry private data.
std::string origin_for_log(const char* uri) {
  if (uri == nullptr) return "(none)";
  std::string_view u = uri;
  auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return std::string(u.substr(0, u.find(':')));
  auto host_end = u.find_first_of("/?#", scheme_end + 3);
  return std::string(u.substr(0, host_end));
}
}  // namespace

gboolean WebWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      log::get(log::kCore)->warn("window {}: refused to open a new window for {}", label(), origin_for_log(uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Navigation decisions do not say which frame they are for, and frames (the in-app
      // browser) may show other sites; the main frame's document must be one of our pages.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      if (uri != nullptr && is_own_url(uri)) return FALSE;
      log::get(log::kCore)->warn("window {}: refused to navigate the window to {}", label(), origin_for_log(uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void WebWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto* holder = new PendingReply{webkit_script_message_reply_ref(reply),
                                  JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), false};
  AppCore* core = &app_;
  // The last copy of the reply may be dropped on a worker: release the WebKit objects on the
  // main thread.
  std::shared_ptr<PendingReply> pending(holder, [core](PendingReply* p) {
    if (core->on_main()) {
      delete p;
    } else {
      core->post([p] { delete p; });
    }
  });
  Reply answer = [core, pending](Result<Json> r) {
    std::string text = envelope(r);
    core->run_on_main([pending, text = std::move(text)] { pending->answer(text); });
  };

  Json message;
  if (char* text = jsc_value_to_json(value, 0)) {
    message = Json::parse(text, nullptr, false);
    g_free(text);
  }
  const Json* key = message.is_object() && message.contains("key") ? &message["key"] : nullptr;
  if (key == nullptr || !key->is_string() || key_.empty() || key->get<std::string>() != key_ || !showing_own_page()) {
    answer(fail(std::string(kRefusedText)));
    return;
  }
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    answer(fail("invalid call: `cmd` must be a command name"));
    return;
  }
  std::string cmd = message["cmd"].get<std::string>();
  Json args = message.contains("args") && !message["args"].is_null() ? message["args"] : Json::object();
  app_.handle_call(*this, std::move(cmd), std::move(args), std::move(answer));
}

void WebWindow::run_script(const std::string& script) {
  if (closed()) return;
  compat::run_script(view_, script.c_str());
}

std::int64_t WebWindow::add_listener(std::string event) {
  std::int64_t id = app_.next_listener_id();
  listeners_[id] = std::move(event);
  return id;
}

void WebWindow::remove_listener(const std::string& event, std::int64_t id) {
  auto it = listeners_.find(id);
  if (it != listeners_.end() && it->second == event) listeners_.erase(it);
}

// ---- closing --------------------------------------------------------------------------------

gboolean WebWindow::on_delete() { return app_.close_requested(*this) ? TRUE : FALSE; }

void WebWindow::on_destroy() {
  auto self = shared_from_this();  // the registry may hold the last reference
  closed_ = true;
  signals_.clear();
  window_ = nullptr;
  view_ = nullptr;
  app_.window_destroyed(options_.label);
}

// ---- marshalling ----------------------------------------------------------------------------

Status WebWindow::closed_error() const { return fail(fmt::format("window `{}` is closed", options_.label)); }

template <class F>
Status WebWindow::change(F&& f) {
  if (closed()) return closed_error();
  if (app_.on_main()) {
    f();
    return {};
  }
  app_.post([self = shared_from_this(), f = std::forward<F>(f)]() mutable {
    if (!self->closed()) f();
  });
  return {};
}

template <class T, class F>
Result<T> WebWindow::query(F&& f) {
  if (closed()) return fail(closed_error().error());
  if (app_.on_main()) return f();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  app_.post([self = shared_from_this(), promise, f = std::forward<F>(f)]() mutable {
    if (self->closed()) {
      promise->set_value(fail(self->closed_error().error()));
    } else {
      promise->set_value(f());
    }
  });
  if (future.wait_for(kQueryTimeout) != std::future_status::ready) {
    return fail(fmt::format("window `{}` did not answer in time", options_.label));
  }
  return future.get();
}

// ---- desktop::Window ------------------------------------------------------------------------

Status WebWindow::show() {
  return change([this] { gtk_widget_show(GTK_WIDGET(window_)); });
}

Status WebWindow::hide() {
  return change([this] { gtk_widget_hide(GTK_WIDGET(window_)); });
}

Status WebWindow::unminimize() {
  return change([this] { gtk_window_deiconify(window_); });
}

Status WebWindow::set_focus() {
  return change([this] {
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
    // The window manager may refuse the focus (focus-stealing prevention): then ask it to
    // draw the player's attention instead, once it has had a moment to decide.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 250,
        [](gpointer data) -> gboolean {
          auto* weak = static_cast<std::weak_ptr<WebWindow>*>(data);
          if (auto self = weak->lock(); self && !self->closed() && !gtk_window_is_active(self->window_)) {
            gtk_window_set_urgency_hint(self->window_, TRUE);
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WebWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
  });
}

Status WebWindow::request_attention() {
  return change([this] { gtk_window_set_urgency_hint(window_, TRUE); });
}

Status WebWindow::set_skip_taskbar(bool skip) {
  return change([this, skip] {
    gtk_window_set_skip_taskbar_hint(window_, skip);
    gtk_window_set_skip_pager_hint(window_, skip);
  });
}

Result<bool> WebWindow::is_visible() {
  return query<bool>(
      [this]() -> Result<bool> { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); });
}

Result<bool> WebWindow::is_minimized() {
  return query<bool>([this]() -> Result<bool> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Result<bool> WebWindow::is_focused() {
  return query<bool>([this]() -> Result<bool> { return static_cast<bool>(gtk_window_is_active(window_)); });
}

int WebWindow::scale() const {
  if (closed()) return 1;
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Status WebWindow::set_size(Size logical) {
  if (!std::isfinite(logical.width) || !std::isfinite(logical.height) || logical.width <= 0 || logical.height <= 0) {
    return fail(fmt::format("invalid window size {} x {}", logical.width, logical.height));
  }
  return change([this, logical] {
    // Within the configured bounds and what X11 can carry.
    auto clamp = [](double v, std::optional<double> lo, std::optional<double> hi) {
      if (lo) v = std::max(v, *lo);
      if (hi) v = std::min(v, *hi);
      return static_cast<int>(std::lround(std::clamp(v, 1.0, 32767.0)));
    };
    int w = clamp(logical.width, options_.min_width, options_.max_width);
    int h = clamp(logical.height, options_.min_height, options_.max_height);
    requested_size_ = std::make_pair(w, h);
    gtk_window_resize(window_, w, h);
  });
}

Result<Size> WebWindow::inner_size() {
  return query<Size>([this]() -> Result<Size> {
    int w = 0, h = 0;
    if (requested_size_) {
      std::tie(w, h) = *requested_size_;
    } else {
      gtk_window_get_size(window_, &w, &h);
    }
    const int s = scale();
    return Size{static_cast<double>(w * s), static_cast<double>(h * s)};
  });
}

Status WebWindow::set_position(Position physical) {
  return change([this, physical] {
    const int s = scale();
    gtk_window_move(window_, physical.x / s, physical.y / s);
  });
}

Result<Position> WebWindow::outer_position() {
  return query<Position>([this]() -> Result<Position> {
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    const int s = scale();
    return Position{x * s, y * s};
  });
}

void WebWindow::do_center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (monitor == nullptr) monitor = fallback_monitor(display);
  if (monitor == nullptr) return;
  GdkRectangle wa;
  gdk_monitor_get_workarea(monitor, &wa);
  int w = 0, h = 0;
  // A size just asked for (auto-fit resizes, then centres) counts before the window manager
  // has applied it.
  if (requested_size_) {
    std::tie(w, h) = *requested_size_;
  } else {
    gtk_window_get_size(window_, &w, &h);
  }
  int extra_w = 0, extra_h = 0;
  compat::frame_extents(window_, &extra_w, &extra_h);
  int x = wa.x + (wa.width - (w + extra_w)) / 2;
  int y = wa.y + (wa.height - (h + extra_h)) / 2;
  gtk_window_move(window_, std::max(x, wa.x), std::max(y, wa.y));
}

Status WebWindow::center() {
  return change([this] { do_center(); });
}

std::optional<MonitorGeometry> WebWindow::monitor_geometry() {
  if (closed()) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* m = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (m == nullptr) m = fallback_monitor(display);
  if (m == nullptr) return std::nullopt;
  return geometry_of(m, monitor_index(display, m));
}

std::vector<MonitorGeometry> WebWindow::all_monitors() {
  std::vector<MonitorGeometry> out;
  if (closed()) return out;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    out.push_back(geometry_of(gdk_display_get_monitor(display, i), i));
  }
  return out;
}

std::optional<MonitorGeometry> WebWindow::primary_monitor() {
  if (closed()) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* m = fallback_monitor(display);
  if (m == nullptr) return std::nullopt;
  return geometry_of(m, monitor_index(display, m));
}

Result<std::optional<MonitorInfo>> WebWindow::current_monitor() {
  return query<std::optional<MonitorInfo>>([this]() -> Result<std::optional<MonitorInfo>> {
    auto g = monitor_geometry();
    if (!g) return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>(g->work_area);
  });
}

Result<double> WebWindow::scale_factor() {
  return query<double>([this]() -> Result<double> { return static_cast<double>(scale()); });
}

Status WebWindow::set_ignore_cursor_events(bool ignore) {
  return change([this, ignore] {
    ignore_cursor_ = ignore;
    set_input_passthrough(window_, ignore);
  });
}

void WebWindow::apply_icon() {
  if (!badge_) {
    gtk_window_set_icon(window_, nullptr);  // back to the default window icon
    return;
  }
  GdkPixbuf* icon = badge_icon(app_.default_icon());
  gtk_window_set_icon(window_, icon);
  if (icon != nullptr) g_object_unref(icon);
}

Status WebWindow::set_overlay_badge(bool shown) {
  return change([this, shown] {
    if (badge_ == shown) return;
    badge_ = shown;
    apply_icon();
  });
}

Status WebWindow::close() {
  return change([this] { gtk_widget_destroy(GTK_WIDGET(window_)); });
}

}  // namespace vl::desktop::gtk
