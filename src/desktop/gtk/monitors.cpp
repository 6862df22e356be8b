// The monitors a window's page and the window operations ask about: the window's own monitor,
// the primary one, all of them, in physical pixels, and the window's scale.
#include <fmt/format.h>

#include <algorithm>

#include "desktop/gtk/web_window.h"

namespace vl::desktop::gtk {

namespace {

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
  g.work_area = MonitorInfo{wa.x * s, wa.y * s, wa.width * s, wa.height * s, static_cast<double>(s), g.name, {}};
  g.work_area.bounds = {g.x, g.y, g.width, g.height};
  return g;
}

int monitor_index(GdkDisplay* display, GdkMonitor* m) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == m) return i;
  }
  return 0;
}

}  // namespace

GdkMonitor* WebWindow::gdk_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* m = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  return m != nullptr ? m : fallback_monitor(display);
}

int WebWindow::scale() const {
  if (closed()) return 1;
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

std::optional<MonitorGeometry> WebWindow::monitor_geometry() {
  if (closed()) return std::nullopt;
  GdkMonitor* m = gdk_monitor();
  if (m == nullptr) return std::nullopt;
  return geometry_of(m, monitor_index(gtk_widget_get_display(GTK_WIDGET(window_)), m));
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

}  // namespace vl::desktop::gtk
