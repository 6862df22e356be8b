// The operations of desktop::Window on a WebWindow. Each body is main-thread code; change()
// and query() (desktop::MainThread) bring calls from workers to the main thread.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/render_policy.h"
#include "desktop/gtk/web_window.h"

namespace vl::desktop::gtk {

namespace {

// An empty region: the window takes no pointer input at all.
void set_input_passthrough(GtkWindow* window, bool ignore) {
  if (ignore) {
    Owned<cairo_region_t, cairo_region_destroy> none(cairo_region_create());
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), none.get());
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
  }
}

// One icon of the list with the unread badge over its lower right quarter, as a taskbar overlay
// would sit: a red disc (224, 45, 67) of radius 11 in a white ring out to 14.25, on an overlay of
// 32 units that covers half the icon, at the icon's own size; no count is drawn.
Ref<GdkPixbuf> badge_icon(GdkPixbuf* base) {
  const int size = base != nullptr ? gdk_pixbuf_get_width(base) : 64;
  Owned<cairo_surface_t, cairo_surface_destroy> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  {
    Owned<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    if (base != nullptr) {
      auto scaled = Ref<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(base, size, size, GDK_INTERP_BILINEAR));
      gdk_cairo_set_source_pixbuf(cr.get(), scaled.get(), 0, 0);
      cairo_paint(cr.get());
    }
    const double overlay = size / 2.0, unit = overlay / 32.0;
    const double cx = size - overlay / 2, cy = size - overlay / 2;
    cairo_arc(cr.get(), cx, cy, 14.25 * unit, 0, 2 * G_PI);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_fill(cr.get());
    cairo_arc(cr.get(), cx, cy, 11 * unit, 0, 2 * G_PI);
    cairo_set_source_rgb(cr.get(), 224 / 255.0, 45 / 255.0, 67 / 255.0);
    cairo_fill(cr.get());
  }
  return Ref<GdkPixbuf>::adopt(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, size, size));
}

}  // namespace

// A see-through window composites only while shown (see render_policy.h).
Status WebWindow::show() {
  return change([this] {
    if (options_.transparent) apply_render_policy(settings_.get(), true);
    gtk_widget_show(GTK_WIDGET(window_));
  });
}

Status WebWindow::hide() {
  return change([this] {
    gtk_widget_hide(GTK_WIDGET(window_));
    if (options_.transparent) apply_render_policy(settings_.get(), false);
  });
}

Status WebWindow::minimize() {
  return change([this] { gtk_window_iconify(window_); });
}

Status WebWindow::unminimize() {
  return change([this] { gtk_window_deiconify(window_); });
}

Status WebWindow::set_focus() {
  return change([this] {
    // With the time of the player's last click (on a toast, say) the window manager sees a
    // request that follows the player's own action; without one GTK falls back to its own.
    gtk_window_present_with_time(window_, app_.last_user_input());
    // The window manager may still refuse the focus (focus-stealing prevention): then ask it
    // to draw the player's attention instead, once it has had a moment to decide.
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
    if (!options_.resizable) {
      // GTK ignores resizing a window made non-resizable; fixed size hints keep the user from
      // resizing it just as well and let the launcher set its size.
      GdkGeometry fixed{};
      fixed.min_width = fixed.max_width = w;
      fixed.min_height = fixed.max_height = h;
      gtk_window_set_resizable(window_, TRUE);
      gtk_window_set_geometry_hints(window_, nullptr, &fixed,
                                    static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(window_, w, h);
  });
}

std::pair<int, int> WebWindow::logical_size() const {
  if (requested_size_) return *requested_size_;
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return {w, h};
}

Result<Size> WebWindow::inner_size() {
  return query<Size>([this]() -> Result<Size> {
    auto [w, h] = logical_size();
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
  GdkMonitor* monitor = gdk_monitor();
  if (monitor == nullptr) return;
  GdkRectangle wa;
  gdk_monitor_get_workarea(monitor, &wa);
  // A size just asked for (auto-fit resizes, then centres) counts before the window manager
  // has applied it.
  auto [w, h] = logical_size();
  int extra_w = 0, extra_h = 0;
  compat::frame_extents(window_, &extra_w, &extra_h);
  int x = wa.x + (wa.width - (w + extra_w)) / 2;
  int y = wa.y + (wa.height - (h + extra_h)) / 2;
  gtk_window_move(window_, std::max(x, wa.x), std::max(y, wa.y));
}

Status WebWindow::center() {
  return change([this] { do_center(); });
}

Status WebWindow::set_ignore_cursor_events(bool ignore) {
  return change([this, ignore] {
    ignore_cursor_ = ignore;
    set_input_passthrough(window_, ignore);
  });
}

void WebWindow::apply_icon() {
  if (!badge_) {
    gtk_window_set_icon_list(window_, nullptr);  // back to the default icon list
    return;
  }
  // Each size of the icon list gets its dot, so a panel that picks a large one shows it too.
  std::vector<Ref<GdkPixbuf>> badged;
  for (const auto& icon : app_.icons()) badged.push_back(badge_icon(icon.get()));
  if (badged.empty()) badged.push_back(badge_icon(app_.default_icon()));
  Owned<GList, g_list_free> list;
  for (auto it = badged.rbegin(); it != badged.rend(); ++it) list.reset(g_list_prepend(list.release(), it->get()));
  gtk_window_set_icon_list(window_, list.get());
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
