// A StatusNotifierWatcher of the test's own, as a desktop's panel runs it: it owns the name
// on a private session bus, takes the items that register and answers whether a host (the
// panel that shows them) is registered. Like a dock, it also keeps the counts that programs
// send for their desktop entries (com.canonical.Unity.LauncherEntry).
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vl::desktop_test {

// Runs a small GLib main loop on a thread of its own and turns D-Bus traffic into plain C++
// values. The loop's callbacks append registered items and launcher counts to lists under one
// mutex, and the test thread waits for them or copies them out. With an item from wait_item and
// the watcher's connection, the free functions then make blocking calls to the launcher and unpack
// the GVariant replies. Check owns_name before using the connection, and keep the Watcher alive as
// long as the connection is in use.
inline constexpr const char* kWatcherXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)XML";

struct StatusNotifierItem {
  std::string bus_name;
  std::string path;
};

// One com.canonical.Unity.LauncherEntry "Update" signal as a dock reads it.
struct LauncherCount {
  std::string app_uri;
  // Empty when the signal left the key out or sent it with another type, which keeps that apart
  // from a real 0.
  std::optional<std::int64_t> count;
  std::optional<bool> visible;  // count-visible
};

// The StatusNotifierWatcher of a panel, on its own bus connection and main loop thread.
class Watcher {
 public:
  // host_registered: what IsStatusNotifierHostRegistered answers (a watcher whose panel is
  // gone answers false).
  explicit Watcher(const std::string& address, bool host_registered = true) : host_registered_(host_registered) {
    // Started in the body, not in the initialiser list: the mutex, condition variable and lists
    // are declared after thread_ and must exist before the loop touches them.
    thread_ = std::thread([this, address] { loop(address); });
    std::unique_lock lk(mu_);
    // Returns on success, on failure and after 30 s alike without throwing, so callers ask
    // owns_name() how the start went.
    cv_.wait_for(lk, std::chrono::seconds(30), [&] { return state_ != State::Starting; });
  }
  // The join must come before the members go, since the loop's callbacks use them until it ends.
  ~Watcher() {
    if (loop_ != nullptr) {
      // Quits from a callback on the loop's own thread, so the request is handled while the loop
      // is running. Without a connection there is no loop, and joining is enough.
      g_main_context_invoke(
          ctx_,
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (thread_.joinable()) thread_.join();
  }
  // Tells how the start ended; a name lost later does not turn it false.
  bool owns_name() {
    std::lock_guard lk(mu_);
    return state_ == State::Owned;
  }
  std::optional<StatusNotifierItem> wait_item(std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    // The predicate is checked first, so an item that registered before this call is returned at
    // once.
    if (!cv_.wait_for(lk, timeout, [&] { return !items_.empty(); })) return std::nullopt;
    // The first item stays in the list: a repeated call gives the same one, not the next.
    return items_.front();
  }
  // Null when the bus could not be reached. It is set before the start is reported, hence read
  // without the lock, and the loop thread closes it when the Watcher is destroyed.
  GDBusConnection* connection() const { return conn_; }
  std::vector<LauncherCount> launcher_counts() {
    std::lock_guard lk(mu_);
    // A copy in order of arrival, which later signals do not change.
    return counts_;
  }

 private:
  enum class State { Starting, Owned, Failed };

  void loop(const std::string& address) {
    ctx_ = g_main_context_new();
    // GDBus delivers callbacks to the context that is the thread's default when they are
    // registered, so this must precede the registrations below, or they would go to a context that
    // this loop does not run.
    g_main_context_push_thread_default(ctx_);
    GError* err = nullptr;
    conn_ = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &err);
    if (conn_ == nullptr) {
      ADD_FAILURE() << "cannot connect to the test bus: " << err->message;
      g_clear_error(&err);
      // Wakes the constructor at once instead of leaving it to its 30 s limit.
      finish_start(State::Failed);
      g_main_context_pop_thread_default(ctx_);
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_get, nullptr, {}};
    // The object and the signal subscription are in place before the name is requested, so a
    // program that sees the name appear finds the object answering and its first count is heard.
    g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    // The null sender and object path match a count from any program on the bus.
    guint counts =
        g_dbus_connection_signal_subscribe(conn_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Watcher::on_count, this, nullptr);
    // Made before the name can be owned, so that the destructor finds it once the constructor has
    // seen Owned.
    loop_ = g_main_loop_new(ctx_, FALSE);
    guint owner = g_bus_own_name_on_connection(
        conn_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->finish_start(State::Owned); },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->finish_start(State::Failed); },
        this, nullptr);
    // Blocks here until the destructor quits the loop; the clean-up below runs on this same
    // thread.
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_connection_signal_unsubscribe(conn_, counts);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  void finish_start(State s) {
    std::lock_guard lk(mu_);
    // The first outcome stands: a name-lost callback after Owned, or an acquired one after Failed,
    // changes nothing.
    if (state_ == State::Starting) state_ = s;
    cv_.notify_all();
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      // For example, "/tray" sent by ":1.5" is stored as {":1.5", "/tray"}, while
      // "org.example.Item" becomes {"org.example.Item", "/StatusNotifierItem"}.
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // An item names its object path (on the caller's connection) or a bus name of its own.
      StatusNotifierItem item =
          service[0] == '/' ? StatusNotifierItem{sender, service} : StatusNotifierItem{service, "/StatusNotifierItem"};
      {
        std::lock_guard lk(self->mu_);
        self->items_.push_back(item);
      }
      self->cv_.notify_all();
    }
    // Both methods get an empty reply. An item is stored before its caller is answered.
    // Registering a host does not alter the host answer, which stays as the constructor set it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void on_count(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    // g_variant_get needs a value that fits its format string, so another type is reported as a
    // test failure and dropped first.
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) {
      ADD_FAILURE() << "a LauncherEntry Update of type " << g_variant_get_type_string(params);
      return;
    }
    LauncherCount c;
    const gchar* uri = nullptr;
    GVariant* props = nullptr;
    g_variant_get(params, "(&s@a{sv})", &uri, &props);
    c.app_uri = uri;
    // GLib writes through these pointers as gint64 and gboolean, an int, so the optional and bool
    // fields cannot be passed directly.
    gint64 count = 0;
    gboolean visible = FALSE;
    if (g_variant_lookup(props, "count", "x", &count)) c.count = count;
    if (g_variant_lookup(props, "count-visible", "b", &visible)) c.visible = visible;
    g_variant_unref(props);
    std::lock_guard lk(self->mu_);
    self->counts_.push_back(c);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    std::string_view p = property;
    // Needs no lock: the value is const and set before the thread starts.
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(self->host_registered_);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    // The one readable property left in the XML is the item list; each entry is bus name and path
    // joined, such as ":1.5/tray".
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    std::lock_guard lk(self->mu_);
    for (const auto& i : self->items_) g_variant_builder_add(&b, "s", (i.bus_name + i.path).c_str());
    return g_variant_builder_end(&b);
  }

  const bool host_registered_;
  std::thread thread_;
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Starting;
  std::vector<StatusNotifierItem> items_;
  std::vector<LauncherCount> counts_;
};

// ---- what a panel asks of an item -----------------------------------------------------------

inline GVariant* call_item(GDBusConnection* c, const StatusNotifierItem& item, const std::string& path,
                           const char* iface, const char* method, GVariant* args, std::string* error = nullptr) {
  GError* err = nullptr;
  // Takes over a floating args value and waits up to 10 s. The calling thread blocks, but the
  // watcher's loop thread goes on answering the launcher meanwhile. The caller unrefs the reply;
  // on failure it is null and the message goes to error, if given.
  GVariant* r = g_dbus_connection_call_sync(c, item.bus_name.c_str(), path.c_str(), iface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (r == nullptr) {
    if (error != nullptr) *error = err->message;
    g_clear_error(&err);
  }
  return r;
}

// Keeps the string and object path properties, the latter because the menu is given as a path. The
// map is empty when the call fails.
inline std::map<std::string, std::string> item_texts(GDBusConnection* c, const StatusNotifierItem& item) {
  std::map<std::string, std::string> out;
  GVariant* all = call_item(c, item, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  if (all == nullptr) return out;
  GVariant* dict = g_variant_get_child_value(all, 0);
  GVariantIter it;
  g_variant_iter_init(&it, dict);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
      out[key] = g_variant_get_string(value, nullptr);
    }
    // g_variant_iter_next hands out a new reference to each value, while the key is only borrowed.
    g_variant_unref(value);
  }
  g_variant_unref(dict);
  g_variant_unref(all);
  return out;
}

// One property of the item (null when it cannot be read); the caller unrefs it.
inline GVariant* item_property(GDBusConnection* c, const StatusNotifierItem& item, const char* name) {
  GVariant* r = call_item(c, item, item.path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (r == nullptr) return nullptr;
  // The reply is a tuple holding a variant; the value taken out has its own reference and outlives
  // both wrappers.
  GVariant* boxed = g_variant_get_child_value(r, 0);
  GVariant* value = g_variant_get_variant(boxed);
  g_variant_unref(boxed);
  g_variant_unref(r);
  return value;
}

// An icon as the item sends it: ARGB32 pixels in network byte order, as 0xAARRGGBB values.
struct Pixmap {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
};

// An a(iiay) value: the icon's pixmaps; a pixmap whose data does not match its size is kept
// with no pixels.
inline std::vector<Pixmap> pixmaps_of(GVariant* value) {
  std::vector<Pixmap> out;
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) return out;
  for (gsize i = 0; i < g_variant_n_children(value); ++i) {
    GVariant* entry = g_variant_get_child_value(value, i);
    Pixmap p;
    GVariant* bytes = nullptr;
    g_variant_get(entry, "(ii@ay)", &p.width, &p.height, &bytes);
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    // Four bytes a pixel: 16 x 16 needs exactly 1024. Multiplying as gsize keeps large sizes from
    // overflowing int.
    if (p.width > 0 && p.height > 0 && n == static_cast<gsize>(p.width) * static_cast<gsize>(p.height) * 4) {
      for (gsize k = 0; k < n; k += 4) {
        // Bytes ff 12 34 56 give 0xff123456 whatever the machine's byte order. The casts keep the
        // shift by 24 out of signed int.
        p.argb.push_back(std::uint32_t(data[k]) << 24 | std::uint32_t(data[k + 1]) << 16 |
                         std::uint32_t(data[k + 2]) << 8 | std::uint32_t(data[k + 3]));
      }
    }
    g_variant_unref(bytes);
    g_variant_unref(entry);
    out.push_back(std::move(p));
  }
  return out;
}

// The ToolTip property: its title and description (the text a panel shows on hover).
struct ToolTip {
  std::string icon_name, title, description;
  // How many pixmaps came with the tooltip, not their content.
  std::size_t pixmaps = 0;
};
inline std::optional<ToolTip> item_tooltip(GDBusConnection* c, const StatusNotifierItem& item) {
  GVariant* v = item_property(c, item, "ToolTip");
  if (v == nullptr) return std::nullopt;
  std::optional<ToolTip> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const gchar *icon = nullptr, *title = nullptr, *description = nullptr;
    GVariant* pixmaps = nullptr;
    g_variant_get(v, "(&s@a(iiay)&s&s)", &icon, &pixmaps, &title, &description);
    // Copies the strings, which point into v, before v is released below.
    out = ToolTip{icon, title, description, g_variant_n_children(pixmaps)};
    g_variant_unref(pixmaps);
  }
  g_variant_unref(v);
  return out;
}

// The defaults stand for properties the menu leaves out: dbusmenu treats an entry as enabled and
// visible unless told otherwise.
struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string type;  // "separator" for a separator
};

// The top level of the item's menu, as com.canonical.dbusmenu describes it.
inline std::vector<MenuEntry> menu_entries(GDBusConnection* c, const StatusNotifierItem& item,
                                           const std::string& menu_path) {
  std::vector<MenuEntry> out;
  // Asks from the root (id 0) one level deep; the empty name list means all properties. The reply
  // is a revision and the root node, whose third member holds the children.
  GVariant* r = call_item(c, item, menu_path, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  if (r == nullptr) return out;
  GVariant* layout = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry e;
    GVariant* props = nullptr;
    // The null skips the entry's own children.
    g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
    const gchar* s = nullptr;
    if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
    if (g_variant_lookup(props, "type", "&s", &s)) e.type = s;
    gboolean b = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &b)) e.enabled = b;
    if (g_variant_lookup(props, "visible", "b", &b)) e.visible = b;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
    // Hidden entries are left out, so positions here can differ from the menu's own; click by id,
    // not by index.
    if (e.visible) out.push_back(e);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(r);
  return out;
}

inline bool click_menu_entry(GDBusConnection* c, const StatusNotifierItem& item, const std::string& menu_path, int id) {
  GVariant* r = call_item(c, item, menu_path, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  if (r != nullptr) g_variant_unref(r);
  // True means the item answered the call, not that the entry's action has finished.
  return r != nullptr;
}

}  // namespace vl::desktop_test
