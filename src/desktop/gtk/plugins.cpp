/*
 * Turns a page's plugin command string into a call on the window it came from or on the
 * application. run_plugin_command splits the string into plugin and command, finds the Command in
 * a static table, points the thread-local t_call at a Call on its own stack and runs the body,
 * which reaches its window and core through that pointer. The tables are built at first use and
 * hold no window, so the same table serves whichever window calls. A body must be done with its
 * Call before run_plugin_command returns, because the Call ends there. Failures travel back as the
 * Result's error.
 */
#include "desktop/gtk/plugins.h"

#include <fmt/format.h>

#include <map>
#include <string>

#include "app/capabilities.h"
#include "app/config.h"
#include "commands/table.h"
#include "desktop/gtk/app_core.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/web_window.h"

namespace vl::desktop::gtk {

namespace {

// The plugin call being answered. Plugin commands answer at once on the main thread, one at a
// time, so their bodies find the calling window here rather than through the App they get.
struct Call {
  AppCore& core;
  WebWindow& window;
  std::string_view command;  // without the plugin: "set_size"
  const Json& raw;           // for values of any type (an event's payload)
  const Args& args;          // for look-ups a body makes after its own checks
};
// Null except while run_plugin_command is running a body on this thread; the wrapper in
// plugin_command dereferences it without a test, so these commands must be run through that
// function.
thread_local Call* t_call = nullptr;

// make_command for a plugin command: the listed arguments in order, then body(call, values...).
template <class... A, class F>
Command plugin_command(std::string name, std::array<std::string_view, sizeof...(A)> keys, F body) {
  // AtOnce matters here: run later or on another thread, the lambda would find t_call null or
  // pointing at another call. The App argument is dropped because a body gets the application from
  // c.core.
  return make_command<A...>(
      std::move(name), Runs::AtOnce, keys,
      [body](desktop::App&, A... values) mutable -> Result<Json> { return body(*t_call, std::move(values)...); });
}

// One plugin's commands by name. Not a CommandTable: that one knows the launcher's own names
// (and refuses other lengths unlooked); plugin names are the page API's ("name", "show").
using PluginTable = std::map<std::string, Command, std::less<>>;

PluginTable table_of(std::initializer_list<Command> commands) {
  PluginTable t;
  // The key is the bare command name. emplace keeps the first entry, so a second command with the
  // same name would be dropped silently.
  for (const auto& c : commands) t.emplace(c.name, c);
  return t;
}

Json monitor_json(const MonitorGeometry& m) {
  return Json{{"name", m.name},
              {"position", Json{{"x", m.x}, {"y", m.y}}},
              {"size", Json{{"width", m.width}, {"height", m.height}}},
              {"scaleFactor", m.scale}};
}

// A missing monitor is a normal answer (null), not an error.
Json optional_monitor(const std::optional<MonitorGeometry>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// Event names: letters, digits, "-", "/", ":" and "_" ("toast://show", "update-progress").
Status check_event_name(const Call& c, const std::string& name) {
  // Needs its own test, since the loop below would let an empty name through.
  if (name.empty())
    return fail(fmt::format("invalid args `event` for command `{}`: the event name is empty", c.command));
  for (char ch : name) {
    // The g_ascii test ignores the locale, so each byte of a non-ASCII letter is refused as well.
    // "update-progress" passes; "user.login" stops at the dot.
    if (!g_ascii_isalnum(ch) && ch != '-' && ch != '/' && ch != ':' && ch != '_') {
      return fail(fmt::format(
          "invalid args `event` for command `{}`: event names hold only letters, digits, `-`, `/`, `:` and `_`",
          c.command));
    }
  }
  return {};
}

// Gives null both for a missing key and for arguments that are not an object, so a caller can't
// tell "absent" from an explicit null. The contains test must come first: operator[] on a const
// object needs the key to exist.
Json args_value(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key)) return args[key];
  return nullptr;
}

GtkWindow* gtk_of(Call& c) { return c.window.gtk_window(); }

// For operations that only succeed or fail: success becomes JSON null, and the error text is
// passed on unchanged.
Result<Json> answer(Status s) {
  if (!s) return fail(s.error());
  return Json(nullptr);
}

// Like answer, for operations that yield a value; to_json runs only on success, so it may rely on
// having one.
template <class T, class F>
Result<Json> answer_with(Result<T> r, F&& to_json) {
  if (!r) return fail(r.error());
  return to_json(*r);
}

bool window_state(Call& c, GdkWindowState flag) {
  // Null until the widget is realized; each state flag then counts as not set.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_of(c)));
  // GDK's record follows what the window manager reports, so a change just asked for may not show
  // here yet.
  return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
// The casts cut fractions off: a width of 800.9 is answered as 800.
Json size_json(Size s) { return size_json(static_cast<int>(s.width), static_cast<int>(s.height)); }

// A query of the calling window's toolkit state that answers a JSON value.
template <class F>
Command window_query(std::string name, F read) {
  // read can't report failure; a query that may fail uses plugin_command directly. Its return type
  // decides the JSON type: gboolean is an int, so the queries cast to bool, or the page would get
  // 1 instead of true.
  return plugin_command<>(std::move(name), {}, [read](Call& c) -> Result<Json> { return Json(read(c)); });
}

// A change of the calling window through its desktop::Window operation.
Command window_change(std::string name, Status (Window::*op)()) {
  // Fits only operations without arguments that return a Status; set_size and set_skip_taskbar
  // take values and so are written out with plugin_command.
  return plugin_command<>(std::move(name), {}, [op](Call& c) -> Result<Json> { return answer((c.window.*op)()); });
}

const PluginTable& app_plugin() {
  // Being static, the table keeps its address for the life of the program, which plugin_table
  // relies on when it stores pointers to it.
  static const PluginTable table = table_of({
      plugin_command<>("version", {}, [](Call& c) -> Result<Json> { return Json(c.core.app().version()); }),
      plugin_command<>("name", {}, [](Call& c) -> Result<Json> { return Json(c.core.app().name()); }),
      plugin_command<>("identifier", {}, [](Call& c) -> Result<Json> { return Json(c.core.app().identifier()); }),
      plugin_command<>("framework_version", {},
                       [](Call&) -> Result<Json> {
                         // These functions report the WebKit library loaded at run time, not the
                         // headers compiled against, for example "2.46.1".
                         return Json(fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                                                 webkit_get_micro_version()));
                       }),
      plugin_command<>("supports_multiple_windows", {}, [](Call&) -> Result<Json> { return Json(true); }),
      // Not installed from a package this launcher knows of.
      plugin_command<>("bundle_type", {}, [](Call&) -> Result<Json> { return Json(nullptr); }),
  });
  return table;
}

// Each body checks the event name before it does anything else. Arguments beyond the name are
// looked up inside the body, so when several are wrong the name's error is the one reported.
const PluginTable& event_plugin() {
  static const PluginTable table = table_of({
      plugin_command<std::string>("listen", {"event"},
                                  [](Call& c, const std::string& name) -> Result<Json> {
                                    if (auto ok = check_event_name(c, name); !ok) return fail(ok.error());
                                    // Tested before add_listener, so that a refused call leaves no
                                    // listener registered.
                                    if (auto h = c.args.number("handler"); !h) return fail(h.error());
                                    return Json(c.window.add_listener(name));
                                  }),
      plugin_command<std::string>("unlisten", {"event"},
                                  [](Call& c, const std::string& name) -> Result<Json> {
                                    if (auto ok = check_event_name(c, name); !ok) return fail(ok.error());
                                    auto id = c.args.integer("eventId");
                                    if (!id) return fail(id.error());
                                    c.window.remove_listener(name, *id);
                                    return Json(nullptr);
                                  }),
      plugin_command<std::string>("emit", {"event"},
                                  [](Call& c, const std::string& name) -> Result<Json> {
                                    if (auto ok = check_event_name(c, name); !ok) return fail(ok.error());
                                    // A missing payload goes out as null. The null last argument
                                    // names no target window, where emit_to passes a label.
                                    c.core.emit(name, args_value(c.raw, "payload"), nullptr);
                                    return Json(nullptr);
                                  }),
      plugin_command<std::string>(
          "emit_to", {"event"},
          [](Call& c, const std::string& name) -> Result<Json> {
            if (auto ok = check_event_name(c, name); !ok) return fail(ok.error());
            // The target is a window label, or an object naming one.
            Json target = args_value(c.raw, "target");
            // Both "main" and an object whose label is "main" end up as the string "main". An
            // object without a label turns into null here and is refused by the string test below.
            if (target.is_object()) target = args_value(target, "label");
            if (!target.is_string()) {
              return fail(fmt::format("invalid args `target` for command `{}`: expected a window label", c.command));
            }
            const std::string label = target.get<std::string>();
            // label is a local, so the pointer is good only until this body returns.
            c.core.emit(name, args_value(c.raw, "payload"), &label);
            return Json(nullptr);
          }),
  });
  return table;
}

// Queries of the calling window, then its changes.
const PluginTable& window_plugin() {
  static const PluginTable table = table_of({
      plugin_command<>("current_monitor", {},
                       [](Call& c) -> Result<Json> { return optional_monitor(c.window.monitor_geometry()); }),
      plugin_command<>("primary_monitor", {},
                       [](Call& c) -> Result<Json> { return optional_monitor(c.window.primary_monitor()); }),
      plugin_command<>("available_monitors", {},
                       [](Call& c) -> Result<Json> {
                         Json list = Json::array();
                         for (const auto& m : c.window.all_monitors()) list.push_back(monitor_json(m));
                         return list;
                       }),
      plugin_command<double, double>("monitor_from_point", {"x", "y"},
                                     [](Call& c, double x, double y) -> Result<Json> {
                                       for (const auto& m : c.window.all_monitors()) {
                                         // The left and top edges belong to the monitor, the right
                                         // and bottom ones don't, so neighbours never both claim a
                                         // point. With two 1920-wide monitors side by side, x =
                                         // 1920 fails for the first (1920 < 0 + 1920 is false) and
                                         // matches the second. If monitors overlap, the first in
                                         // the list wins.
                                         if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height)
                                           return monitor_json(m);
                                       }
                                       // The point lies on no monitor, for example in a gap of an
                                       // uneven layout.
                                       return Json(nullptr);
                                     }),
      plugin_command<>("cursor_position", {},
                       [](Call& c) -> Result<Json> {
                         GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk_of(c)));
                         GdkSeat* seat = gdk_display_get_default_seat(display);
                         GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
                         // A display may have no seat, or a seat no pointer; without this test the
                         // position call would get a null device.
                         if (pointer == nullptr) return fail("no pointer device");
                         int x = 0, y = 0;
                         gdk_device_get_position(pointer, nullptr, &x, &y);
                         const int s = c.window.scale();
                         // GDK counts in logical units, so the position is multiplied by the
                         // window's scale: (100, 50) at scale 2 is answered as (200, 100).
                         return position_json(x * s, y * s);
                       }),
      plugin_command<>("get_all_windows", {},
                       [](Call& c) -> Result<Json> {
                         Json list = Json::array();
                         for (const auto& w : c.core.live_windows()) list.push_back(w->label());
                         return list;
                       }),
      plugin_command<>("inner_size", {},
                       [](Call& c) -> Result<Json> {
                         return answer_with(c.window.inner_size(), [](Size s) { return size_json(s); });
                       }),
      plugin_command<>("outer_size", {},
                       [](Call& c) -> Result<Json> {
                         // Built from the inner size plus the frame around it. Only the frame
                         // extents are multiplied by the scale; the inner size is used as it
                         // comes. An inner 800 x 600 with extents of 10 and 40 at scale 2 gives
                         // 820 x 680.
                         auto inner = c.window.inner_size();
                         if (!inner) return fail(inner.error());
                         int ew = 0, eh = 0;
                         compat::frame_extents(gtk_of(c), &ew, &eh);
                         const int s = c.window.scale();
                         return size_json(static_cast<int>(inner->width) + ew * s,
                                          static_cast<int>(inner->height) + eh * s);
                       }),
      plugin_command<>("inner_position", {},
                       [](Call& c) -> Result<Json> {
                         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_of(c)));
                         int x = 0, y = 0;
                         // Before the window is realized there is no origin to ask for, and the
                         // answer stays (0, 0).
                         if (gdk != nullptr) gdk_window_get_origin(gdk, &x, &y);
                         const int s = c.window.scale();
                         return position_json(x * s, y * s);
                       }),
      plugin_command<>("outer_position", {},
                       [](Call& c) -> Result<Json> {
                         return answer_with(c.window.outer_position(),
                                            [](Position p) { return position_json(p.x, p.y); });
                       }),
      window_query("scale_factor", [](Call& c) { return static_cast<double>(c.window.scale()); }),
      window_query("is_visible",
                   [](Call& c) { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk_of(c)))); }),
      window_query("is_focused", [](Call& c) { return static_cast<bool>(gtk_window_is_active(gtk_of(c))); }),
      window_query("is_minimized", [](Call& c) { return window_state(c, GDK_WINDOW_STATE_ICONIFIED); }),
      window_query("is_maximized", [](Call& c) { return static_cast<bool>(gtk_window_is_maximized(gtk_of(c))); }),
      window_query("is_fullscreen", [](Call& c) { return window_state(c, GDK_WINDOW_STATE_FULLSCREEN); }),
      window_query("is_always_on_top",
                   [](Call& c) { return window_state(c, GDK_WINDOW_STATE_ABOVE) || c.window.options().always_on_top; }),
      window_query("is_decorated", [](Call& c) { return static_cast<bool>(gtk_window_get_decorated(gtk_of(c))); }),
      window_query("is_resizable", [](Call& c) { return static_cast<bool>(gtk_window_get_resizable(gtk_of(c))); }),
      window_query("is_closable", [](Call& c) { return static_cast<bool>(gtk_window_get_deletable(gtk_of(c))); }),
      window_query("is_maximizable",
                   [](Call& c) {
                     // Must agree with internal_toggle_maximize, which applies the same two
                     // conditions before it maximizes.
                     return c.window.options().maximizable && static_cast<bool>(gtk_window_get_resizable(gtk_of(c)));
                   }),
      window_query("is_minimizable", [](Call& c) { return c.window.options().minimizable; }),
      window_query("is_enabled",
                   [](Call& c) { return static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(gtk_of(c)))); }),
      window_query("title",
                   [](Call& c) {
                     const char* t = gtk_window_get_title(gtk_of(c));
                     // GTK returns null for a window without a title, and a std::string can't be
                     // built from null. The copy also frees the answer from GTK's own buffer.
                     return std::string(t != nullptr ? t : "");
                   }),
      window_query("theme",
                   [](Call& c) {
                     compat::prefer_dark_theme();
                     GtkSettings* s = gtk_widget_get_settings(GTK_WIDGET(gtk_of(c)));
                     // Has to be a gboolean: g_object_get writes a whole int through the pointer,
                     // which would overrun a C++ bool.
                     gboolean dark = FALSE;
                     g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
                     // Reports the dark preference held in GtkSettings, not the name of the
                     // desktop's theme.
                     return std::string(dark ? "dark" : "light");
                   }),
      plugin_command<>("internal_toggle_maximize", {},
                       [](Call& c) -> Result<Json> {
                         // Restoring comes first and has no further condition, so a maximized
                         // window can be restored even if its options forbid maximizing. A window
                         // that may not be maximized is left as it is, and the page still gets
                         // null.
                         if (gtk_window_is_maximized(gtk_of(c))) {
                           gtk_window_unmaximize(gtk_of(c));
                         } else if (c.window.options().maximizable && gtk_window_get_resizable(gtk_of(c))) {
                           gtk_window_maximize(gtk_of(c));
                         }
                         return Json(nullptr);
                       }),
      window_change("show", &Window::show),
      window_change("hide", &Window::hide),
      window_change("unminimize", &Window::unminimize),
      window_change("set_focus", &Window::set_focus),
      window_change("center", &Window::center),
      plugin_command<bool>("set_skip_taskbar", {"skip"},
                           [](Call& c, bool skip) -> Result<Json> { return answer(c.window.set_skip_taskbar(skip)); }),
      plugin_command<double, double>("set_size", {"width", "height"},
                                     [](Call& c, double w, double h) -> Result<Json> {
                                       return answer(c.window.set_size(Size{w, h}));
                                     }),
  });
  return table;
}

const PluginTable& webview_plugin() {
  static const PluginTable table = table_of({
      plugin_command<>("get_all_webviews", {},
                       [](Call& c) -> Result<Json> {
                         Json list = Json::array();
                         // Each window is listed with one web view, which goes by the window's
                         // label, so both fields hold the same text.
                         for (const auto& w : c.core.live_windows())
                           list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
                         return list;
                       }),
      plugin_command<>("webview_position", {}, [](Call&) -> Result<Json> { return position_json(0, 0); }),
      plugin_command<>("webview_size", {},
                       [](Call& c) -> Result<Json> {
                         // Goes with webview_position's fixed (0, 0): the view is reported as
                         // covering the window's whole inner area.
                         return answer_with(c.window.inner_size(), [](Size s) { return size_json(s); });
                       }),
  });
  return table;
}

const PluginTable& shell_plugin() {
  static const PluginTable table = table_of({
      plugin_command<std::string>(
          "open", {"path"},
          [](Call& c, const std::string& path) -> Result<Json> {
            // Decided before the opener sees the address; a refused one comes back to the page as
            // an error and opens nothing.
            if (!app::shell_open_allowed(path)) {
              return fail("shell open refused: only mailto:, tel:, http:// and https:// addresses may be opened");
            }
            return answer(c.core.opener->open(path));
          }),
  });
  return table;
}

// Null for an unknown plugin. Filling the map calls every table function, so the first plugin
// command of any kind builds all five tables. The transparent std::less lets find take the
// string_view without making a string.
const PluginTable* plugin_table(std::string_view plugin) {
  static const std::map<std::string, const PluginTable*, std::less<>> plugins = {
      {"app", &app_plugin()},         {"event", &event_plugin()}, {"window", &window_plugin()},
      {"webview", &webview_plugin()}, {"shell", &shell_plugin()},
  };
  auto it = plugins.find(plugin);
  return it != plugins.end() ? it->second : nullptr;
}

}  // namespace

Result<Json> run_plugin_command(AppCore& core, WebWindow& window, std::string_view cmd, const Json& args) {
  // Drops the prefix by length without comparing it, so the caller must pass only commands that
  // start with it. "plugin:window|set_size" leaves "window|set_size": bar is 6, the plugin
  // "window" and the command "set_size".
  std::string_view rest = cmd.substr(app::kPluginPrefix.size());
  auto bar = rest.find('|');
  const PluginTable* table = bar != std::string_view::npos ? plugin_table(rest.substr(0, bar)) : nullptr;
  // Without a bar, or with an unknown plugin, table is null and the iterator is a mere
  // placeholder; the next line therefore tests table before it compares the iterator.
  auto it = table != nullptr ? table->find(rest.substr(bar + 1)) : PluginTable::const_iterator{};
  const Command* command = table != nullptr && it != table->end() ? &it->second : nullptr;
  if (command == nullptr) return fail(fmt::format("Command {} is not available in this launcher", cmd));
  // Comes after the look-up, so an unknown command is reported as such even from a closed window.
  // Bodies may count on a window that was open when they started.
  if (window.closed()) return fail(fmt::format("window `{}` is closed", window.label()));
  const std::string_view name = rest.substr(bar + 1);
  const Args typed(name, args);
  Call call{core, window, name, args, typed};
  // Sets t_call for the length of this scope and puts the previous value back on every way out,
  // exceptions included. Saving the outer pointer instead of resetting to null keeps a call
  // correct for the one around it if a body leads to another plugin command.
  struct Current {
    Call* outer;
    explicit Current(Call* c) : outer(std::exchange(t_call, c)) {}
    ~Current() { t_call = outer; }
  } current(&call);
  return command->body(core.app(), typed);
}

}  // namespace vl::desktop::gtk
