#include "desktop/gtk/plugins.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "app/capabilities.h"
#include "app/config.h"
#include "commands/table.h"
#include "desktop/gtk/app_core.h"
#include "desktop/gtk/web_window.h"
#include "util/log.h"

namespace vl::desktop::gtk {

namespace {

struct Call {
  AppCore& core;
  WebWindow& window;
  std::string_view command;  // without the plugin: "set_size"
  const Json& raw;
  const Args args;
};

using Handler = std::function<Result<Json>(Call&)>;

Json monitor_json(const MonitorGeometry& m) {
  return Json{{"name", m.name},
              {"position", Json{{"x", m.x}, {"y", m.y}}},
              {"size", Json{{"width", m.width}, {"height", m.height}}},
              {"scaleFactor", m.scale}};
}

Json optional_monitor(const std::optional<MonitorGeometry>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// Event names: letters, digits, "-", "/", ":" and "_" ("toast://show", "update-progress").
Result<std::string> event_name(const Call& c) {
  auto name = c.args.text("event");
  if (!name) return name;
  if (name->empty())
    return fail(fmt::format("invalid args `event` for command `{}`: the event name is empty", c.command));
  for (char ch : *name) {
    if (!g_ascii_isalnum(ch) && ch != '-' && ch != '/' && ch != ':' && ch != '_') {
      return fail(fmt::format(
          "invalid args `event` for command `{}`: event names hold only letters, digits, `-`, `/`, `:` and `_`",
          c.command));
    }
  }
  return name;
}

Json args_value(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key)) return args[key];
  return nullptr;
}

GtkWindow* gtk_of(Call& c) { return c.window.gtk_window(); }

Result<Json> answer(Status s) {
  if (!s) return fail(s.error());
  return Json(nullptr);
}

template <class T, class F>
Result<Json> answer_with(Result<T> r, F&& to_json) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

bool window_state(Call& c, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_of(c)));
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

const std::map<std::string, Handler, std::less<>>& handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      // ---- app ---------------------------------------------------------------------------
      {"app|version", [](Call& c) -> Result<Json> { return Json(c.core.app().version()); }},
      {"app|name", [](Call& c) -> Result<Json> { return Json(c.core.app().name()); }},
      {"app|identifier", [](Call& c) -> Result<Json> { return Json(c.core.app().identifier()); }},
      {"app|framework_version",
       [](Call&) -> Result<Json> {
         return Json(fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                 webkit_get_micro_version()));
       }},
      {"app|supports_multiple_windows", [](Call&) -> Result<Json> { return Json(true); }},
      // Not installed from a package this launcher knows of.
      {"app|bundle_type", [](Call&) -> Result<Json> { return Json(nullptr); }},

      // ---- event -------------------------------------------------------------------------
      {"event|listen",
       [](Call& c) -> Result<Json> {
         auto name = event_name(c);
         if (!name) return fail(name.error());
         if (auto h = c.args.number("handler"); !h) return fail(h.error());
         return Json(c.window.add_listener(*name));
       }},
      {"event|unlisten",
       [](Call& c) -> Result<Json> {
         auto name = event_name(c);
         if (!name) return fail(name.error());
         auto id = c.args.integer("eventId");
         if (!id) return fail(id.error());
         c.window.remove_listener(*name, *id);
         return Json(nullptr);
       }},
      {"event|emit",
       [](Call& c) -> Result<Json> {
         auto name = event_name(c);
         if (!name) return fail(name.error());
         c.core.emit(*name, args_value(c.raw, "payload"), nullptr);
         return Json(nullptr);
       }},
      {"event|emit_to",
       [](Call& c) -> Result<Json> {
         auto name = event_name(c);
         if (!name) return fail(name.error());
         // The target is a window label, or an object naming one.
         Json target = args_value(c.raw, "target");
         if (target.is_object()) target = args_value(target, "label");
         if (!target.is_string()) {
           return fail(fmt::format("invalid args `target` for command `{}`: expected a window label", c.command));
         }
         const std::string label = target.get<std::string>();
         c.core.emit(*name, args_value(c.raw, "payload"), &label);
         return Json(nullptr);
       }},
      // ---- window: queries of the calling window -----------------------------------------
      {"window|current_monitor", [](Call& c) -> Result<Json> { return optional_monitor(c.window.monitor_geometry()); }},
      {"window|primary_monitor", [](Call& c) -> Result<Json> { return optional_monitor(c.window.primary_monitor()); }},
      {"window|available_monitors",
       [](Call& c) -> Result<Json> {
         Json list = Json::array();
         for (const auto& m : c.window.all_monitors()) list.push_back(monitor_json(m));
         return list;
       }},
      {"window|monitor_from_point",
       [](Call& c) -> Result<Json> {
         auto x = c.args.number("x");
         if (!x) return fail(x.error());
         auto y = c.args.number("y");
         if (!y) return fail(y.error());
         for (const auto& m : c.window.all_monitors()) {
           if (*x >= m.x && *x < m.x + m.width && *y >= m.y && *y < m.y + m.height) return monitor_json(m);
         }
         return Json(nullptr);
       }},
      {"window|cursor_position",
       [](Call& c) -> Result<Json> {
         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk_of(c)));
         GdkSeat* seat = gdk_display_get_default_seat(display);
         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
         if (pointer == nullptr) return fail("no pointer device");
         int x = 0, y = 0;
         gdk_device_get_position(pointer, nullptr, &x, &y);
         const int s = c.window.scale();
         return position_json(x * s, y * s);
       }},
      {"window|get_all_windows",
       [](Call& c) -> Result<Json> {
         Json list = Json::array();
         for (const auto& w : c.core.live_windows()) list.push_back(w->label());
         return list;
       }},
      {"window|inner_size",
       [](Call& c) -> Result<Json> {
         return answer_with(c.window.inner_size(),
                            [](Size s) { return size_json(static_cast<int>(s.width), static_cast<int>(s.height)); });
       }},
      {"window|outer_size",
       [](Call& c) -> Result<Json> {
         auto inner = c.window.inner_size();
         if (!inner) return fail(inner.error());
         int ew = 0, eh = 0;
         compat::frame_extents(gtk_of(c), &ew, &eh);
         const int s = c.window.scale();
         return size_json(static_cast<int>(inner->width) + ew * s, static_cast<int>(inner->height) + eh * s);
       }},
      {"window|inner_position",
       [](Call& c) -> Result<Json> {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_of(c)));
         int x = 0, y = 0;
         if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
         const int s = c.window.scale();
         return position_json(x * s, y * s);
       }},
      {"window|outer_position",
       [](Call& c) -> Result<Json> {
         return answer_with(c.window.outer_position(), [](Position p) { return position_json(p.x, p.y); });
       }},
      {"window|scale_factor", [](Call& c) -> Result<Json> { return Json(static_cast<double>(c.window.scale())); }},
      {"window|is_visible",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk_of(c))))); }},
      {"window|is_focused",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_window_is_active(gtk_of(c)))); }},
      {"window|is_minimized",
       [](Call& c) -> Result<Json> { return Json(window_state(c, GDK_WINDOW_STATE_ICONIFIED)); }},
      {"window|is_maximized",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_window_is_maximized(gtk_of(c)))); }},
      {"window|is_fullscreen",
       [](Call& c) -> Result<Json> { return Json(window_state(c, GDK_WINDOW_STATE_FULLSCREEN)); }},
      {"window|is_always_on_top",
       [](Call& c) -> Result<Json> {
         return Json(window_state(c, GDK_WINDOW_STATE_ABOVE) || c.window.options().always_on_top);
       }},
      {"window|is_decorated",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_window_get_decorated(gtk_of(c)))); }},
      {"window|is_resizable",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_window_get_resizable(gtk_of(c)))); }},
      {"window|is_closable",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_window_get_deletable(gtk_of(c)))); }},
      {"window|is_maximizable",
       [](Call& c) -> Result<Json> {
         return Json(c.window.options().maximizable && static_cast<bool>(gtk_window_get_resizable(gtk_of(c))));
       }},
      {"window|is_minimizable", [](Call& c) -> Result<Json> { return Json(c.window.options().minimizable); }},
      {"window|is_enabled",
       [](Call& c) -> Result<Json> { return Json(static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(gtk_of(c))))); }},
      {"window|title",
       [](Call& c) -> Result<Json> {
         const char* t = gtk_window_get_title(gtk_of(c));
         return Json(t != nullptr ? t : "");
       }},
      {"window|theme",
       [](Call& c) -> Result<Json> {
         GtkSettings* s = gtk_widget_get_settings(GTK_WIDGET(gtk_of(c)));
         gboolean dark = FALSE;
         g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
         return Json(dark ? "dark" : "light");
       }},
      {"window|internal_toggle_maximize",
       [](Call& c) -> Result<Json> {
         if (gtk_window_is_maximized(gtk_of(c))) {
           gtk_window_unmaximize(gtk_of(c));
         } else if (c.window.options().maximizable && gtk_window_get_resizable(gtk_of(c))) {
           gtk_window_maximize(gtk_of(c));
         }
         return Json(nullptr);
       }},
      // ---- window: changes of the calling window -----------------------------------------
      {"window|show", [](Call& c) -> Result<Json> { return answer(c.window.show()); }},
      {"window|hide", [](Call& c) -> Result<Json> { return answer(c.window.hide()); }},
      {"window|unminimize", [](Call& c) -> Result<Json> { return answer(c.window.unminimize()); }},
      {"window|set_focus", [](Call& c) -> Result<Json> { return answer(c.window.set_focus()); }},
      {"window|center", [](Call& c) -> Result<Json> { return answer(c.window.center()); }},
      {"window|set_skip_taskbar",
       [](Call& c) -> Result<Json> {
         auto skip = c.args.boolean("skip");
         if (!skip) return fail(skip.error());
         return answer(c.window.set_skip_taskbar(*skip));
       }},
      {"window|set_size",
       [](Call& c) -> Result<Json> {
         auto w = c.args.number("width");
         if (!w) return fail(w.error());
         auto h = c.args.number("height");
         if (!h) return fail(h.error());
         return answer(c.window.set_size(Size{*w, *h}));
       }},
      // ---- webview ---------------------------------------------------------------------
      {"webview|get_all_webviews",
       [](Call& c) -> Result<Json> {
         Json list = Json::array();
         for (const auto& w : c.core.live_windows())
           list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
         return list;
       }},
      {"webview|webview_position", [](Call&) -> Result<Json> { return position_json(0, 0); }},
      {"webview|webview_size",
       [](Call& c) -> Result<Json> {
         return answer_with(c.window.inner_size(),
                            [](Size s) { return size_json(static_cast<int>(s.width), static_cast<int>(s.height)); });
       }},
      // ---- shell -----------------------------------------------------------------------
      {"shell|open",
       [](Call& c) -> Result<Json> {
         auto path = c.args.text("path");
         if (!path) return fail(path.error());
         if (!app::shell_open_allowed(*path)) {
           return fail("shell open refused: only mailto:, tel:, http:// and https:// addresses may be opened");
         }
         return answer(c.core.opener->open(*path));
       }},
  };
  return table;
}

}  // namespace

Result<Json> run_plugin_command(AppCore& core, WebWindow& window, std::string_view cmd, const Json& args) {
  std::string_view rest = cmd.substr(app::kPluginPrefix.size());
  auto it = handlers().find(rest);
  if (it == handlers().end()) return fail(fmt::format("Command {} is not available in this launcher", cmd));
  if (window.closed()) return fail(fmt::format("window `{}` is closed", window.label()));
  auto bar = rest.find('|');
  Call call{core, window, rest.substr(bar + 1), args, Args(rest.substr(bar + 1), args)};
  return it->second(call);
}

}  // namespace vl::desktop::gtk
