/*
 * Shows the launcher's icon in the desktop panel by publishing a StatusNotifierItem and its menu
 * on the session bus. Tray::create exports the menu and the item object, then asks for a bus name
 * and watches for the StatusNotifierWatcher; the rest happens in callbacks on the Impl. Once both
 * the name and the watcher are there, the item is registered, and the watcher is asked whether a
 * host displays such icons, which reaches the application through on_host_changed. Choices from
 * the exported menu, the pop-up menu and a click on the icon meet in Tray::choose. The callbacks
 * hold a plain pointer to the Impl, so its destructor has to detach them before the memory goes.
 */
#include "desktop/gtk/tray.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "desktop/gtk/compat.h"
#include "desktop/gtk/gobject.h"
#include "util/log.h"

namespace vl::desktop::gtk {

namespace {

// Serves both as the watcher's bus name and as the name of its interface in the calls below.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Used for the dbusmenu server and for the item's Menu property; the two have to agree or a panel
// looks for the menu at the wrong path.
constexpr const char* kMenuPath = "/MenuBar";

// The sizes panels draw tray icons at (small panels 16 to 24 px, HiDPI and large panels up to
// 64 px); a panel scales the nearest one.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// GDBus answers introspection from this text and checks calls against it, so the signature given
// for a property has to match the type Impl::property returns for it. None of the methods has an
// out argument, which is why on_call can answer them alike with an empty reply.
constexpr const char* kItemXml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)XML";

// The default window icon at each pixmap size, scaled from the smallest icon at least that
// large (else the largest), as the item sends it: ARGB32, not premultiplied, in network byte
// order. Empty when the application has no default icon.
GVariant* icon_pixmaps() {
  // The list is ours to free but the pixbufs in it are not, hence g_list_free without an unref of
  // the elements.
  Owned<GList, g_list_free> icons(gtk_window_get_default_icon_list());
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  for (int size : kPixmapSizes) {
    GdkPixbuf* source = nullptr;
    for (GList* l = icons.get(); l != nullptr; l = l->next) {
      auto* p = GDK_PIXBUF(l->data);
      const int w = gdk_pixbuf_get_width(p);
      const bool fits = w >= size;
      const int best = source == nullptr ? 0 : gdk_pixbuf_get_width(source);
      // The first icon is taken whatever its size, then better ones replace it. With icons of 16,
      // 32 and 128 px and size 24: 16 is the start, 32 replaces it because 16 is too small, and
      // 128 loses to 32 as the larger of two that fit. With size 64 and icons of 16 and 48 px none
      // fits, so the wider 48 wins.
      if (source == nullptr || (fits && (best < size || w < best)) || (!fits && best < size && w > best)) source = p;
    }
    // Without a source the icon list is empty, so the other sizes would find nothing either.
    if (source == nullptr) break;
    auto scaled = Ref<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER));
    if (!scaled) continue;
    const int channels = gdk_pixbuf_get_n_channels(scaled.get());
    const bool alpha = gdk_pixbuf_get_has_alpha(scaled.get());
    // Rows may be padded beyond size * channels bytes, so each row is found through the stride.
    const int stride = gdk_pixbuf_get_rowstride(scaled.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(scaled.get());
    std::vector<guint8> argb;
    argb.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < size; ++x) {
        const guint8* px = row + static_cast<std::ptrdiff_t>(x) * channels;
        // Pushing single bytes in the order A, R, G, B gives network byte order whatever the
        // machine's own order is. A pixbuf without alpha has three channels and no px[3], so it
        // counts as opaque.
        argb.push_back(alpha ? px[3] : 255);
        argb.push_back(px[0]);
        argb.push_back(px[1]);
        argb.push_back(px[2]);
      }
    }
    // The fixed array copies the bytes, so argb may go at the end of this round.
    g_variant_builder_add(&pixmaps, "(ii@ay)", size, size,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  // A new variant is floating; sinking it makes a full reference that Impl::pixmaps releases.
  return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

// A menu label without mnemonics: dbusmenu reads "_" as one.
std::string plain_label(const std::string& text) {
  // Each underscore is doubled, which shows as a plain one: "my_pack" becomes "my__pack".
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// The user data of one menu entry's signals, shared by the exported menu and the pop-up. Each
// lives in a unique_ptr, so its address stays the same while the vector of them grows.
struct ItemData {
  Tray* tray;
  std::string id;
  std::string text;
};

void on_exported_item(DbusmenuMenuitem*, guint, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->tray->choose(item->id);
}

void on_popup_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->tray->choose(item->id);
}

}  // namespace

// The state behind a Tray and the target of its D-Bus callbacks, which get its address as their
// data. It must therefore stay at one address from create until its destructor has detached them.
struct Tray::Impl {
  Tray* owner = nullptr;
  TrayConfig config;
  Ref<GDBusConnection> bus;
  std::string bus_name;
  // Here and in the other ids below, 0 means not set up; the destructor skips those, so a Tray
  // that create gives up halfway can be destroyed like a finished one.
  guint object = 0;
  guint name_owner = 0;
  bool name_owned = false;
  bool watcher_there = false;
  guint name_watch = 0;
  guint signals = 0;
  // The cancellables of the latest host question and the latest registration. Starting a new one
  // cancels the one before.
  Ref<GCancellable> reading;
  Ref<GCancellable> registering;
  bool host = false;
  // False until the first answer, so that a first answer of "no host" can be told from the initial
  // value of host.
  bool host_known = false;
  Owned<GVariant, g_variant_unref> pixmaps;
  Ref<DbusmenuMenuitem> menu_root;
  Ref<DbusmenuServer> menu_server;
  std::vector<std::unique_ptr<ItemData>> items;
  // Runs parallel to items: entries[i] has its signal connected with items[i] as data, and the
  // destructor relies on that pairing.
  std::vector<Ref<DbusmenuMenuitem>> entries;
  Ref<GtkMenu> popup;

  void set_host(bool present) {
    // The first answer is reported even when it is false; after that only a change is. The answers
    // false, false, true, true lead to two calls, with false and with true.
    if (host_known && host == present) return;
    host_known = true;
    host = present;
    if (config.on_host_changed) config.on_host_changed(present);
  }

  // ---- the item as the panel reads it ---------------------------------------------------------

  GVariant* property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(config.id.c_str());
    if (name == "Title") return g_variant_new_string(config.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // The cached pixmaps are not floating, so the caller gets a reference of its own and the cache
    // stays valid for the next read.
    if (name == "IconPixmap") return g_variant_ref(pixmaps.get());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           config.tooltip.c_str(), "");
    }
    // False tells the panel that the item has an action of its own for Activate, not just a menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // IconName, OverlayIconName, AttentionIconName, AttentionMovieName: the icon goes as pixmaps.
    return g_variant_new_string("");
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer data) {
    return static_cast<Impl*>(data)->property(name);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string_view m = method;
    // Answered first: what the call starts (a window shown, the launcher quitting) is not the
    // panel's to wait for.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
      // Without an activate_item a click on the icon does nothing.
      if (!self->config.activate_item.empty()) self->owner->choose(self->config.activate_item);
    } else if (m == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      self->pop_up_menu(x, y);
    }
    // SecondaryActivate (a middle click) and Scroll do nothing.
  }

  // The menu at the pointer, for a panel that asks the item to show it instead of drawing the
  // exported one.
  void pop_up_menu(int x, int y) {
    // Built at the first request and kept for later ones; items does not change after export_menu,
    // so the menu cannot go stale.
    if (!popup) {
      compat::prefer_dark_theme();
      popup = Ref<GtkMenu>::share(GTK_MENU(gtk_menu_new()));
      for (const auto& item : items) {
        GtkWidget* w = gtk_menu_item_new_with_label(item->text.c_str());
        gtk_widget_set_name(w, item->id.c_str());
        g_signal_connect(w, "activate", G_CALLBACK(on_popup_item), item.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(popup.get()), w);
      }
      gtk_widget_show_all(GTK_WIDGET(popup.get()));
    }
    GdkWindow* root = gdk_get_default_root_window();
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    // The menu takes the pointer and keyboard as for the right click that the panel saw.
    Owned<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
    // Freeing the event also releases its window, so the event is given a reference of its own to
    // the root window.
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    trigger->button.x = trigger->button.x_root = x;
    trigger->button.y = trigger->button.y_root = y;
    if (seat != nullptr) gdk_event_set_device(trigger.get(), gdk_seat_get_pointer(seat));
    // A rectangle of one pixel in root coordinates; with both gravities north-west the menu's top
    // left corner is placed at the point the panel gave.
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(popup.get(), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
  }

  // Builds the dbusmenu tree and publishes it at kMenuPath. The owner must be set before, because
  // each ItemData copies that pointer here.
  void export_menu() {
    menu_root = Ref<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    for (const auto& item : config.items) {
      // Stored first, since the signal connected below takes the address of this element as its
      // data.
      items.push_back(std::make_unique<ItemData>(ItemData{owner, item.id, item.text}));
      auto entry = Ref<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
      dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL, plain_label(item.text).c_str());
      dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
      dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
      g_signal_connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_exported_item),
                       items.back().get());
      dbusmenu_menuitem_child_append(menu_root.get(), entry.get());
      // Our own reference keeps the entry alive until the destructor has disconnected its signal.
      entries.push_back(std::move(entry));
    }
    menu_server = Ref<DbusmenuServer>::adopt(dbusmenu_server_new(kMenuPath));
    dbusmenu_server_set_root(menu_server.get(), menu_root.get());
  }

  // ---- the watcher: registration and whether a host shows the item ---------------------------

  // Tells the watcher about the item once both the item's name and the watcher are there; again
  // whenever the watcher comes back (a panel restarted).
  void register_item() {
    // name_acquired and watcher_appeared both come here, in either order: the first of them finds
    // the other condition unmet and returns, the second registers.
    if (!name_owned || !watcher_there) return;
    if (registering) g_cancellable_cancel(registering.get());
    registering = Ref<GCancellable>::adopt(g_cancellable_new());
    // NO_AUTO_START keeps the call from launching a watcher on a desktop that runs none.
    g_dbus_connection_call(bus.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                           registering.get(), &Impl::registered, this);
  }

  static void registered(GObject* source, GAsyncResult* result, gpointer) {
    Error error;
    Owned<GVariant, g_variant_unref> answer(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // A cancelled call was replaced by a newer one, or its watcher or tray has gone, so it is not
    // worth a warning. The callback leaves its data argument alone, because the Impl may no longer
    // exist by then.
    if (!error || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    log::get(log::kCore)->warn("tray: the StatusNotifierWatcher did not take the tray icon: {}", error->message);
  }

  static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->name_owned = true;
    self->register_item();
  }
  static void name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // GDBus also reports a name as lost when it could not be had in the first place; the warning
    // is kept for a name that was really held.
    if (self->name_owned) log::get(log::kCore)->warn("tray: lost the bus name {}", name);
    self->name_owned = false;
  }

  // Asks the watcher whether a host is registered; a newer question replaces an older one.
  void read_host() {
    if (reading) g_cancellable_cancel(reading.get());
    reading = Ref<GCancellable>::adopt(g_cancellable_new());
    g_dbus_connection_call(bus.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, reading.get(), &Impl::host_read, this);
  }

  static void host_read(GObject* source, GAsyncResult* result, gpointer data) {
    Error error;
    Owned<GVariant, g_variant_unref> answer(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // A cancelled question belongs to a tray that is going or to an older question.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // The data may be used only after the check for cancellation: the destructor cancels the
    // question, and its callback still runs later, when the Impl is gone.
    auto* self = static_cast<Impl*>(data);
    bool present = false;
    // The reply is a tuple holding a variant that holds the value, so it is unpacked twice. An
    // error or a value that is not a boolean counts as no host.
    if (answer) {
      Owned<GVariant, g_variant_unref> boxed(g_variant_get_child_value(answer.get(), 0));
      Owned<GVariant, g_variant_unref> value(g_variant_get_variant(boxed.get()));
      present = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    self->set_host(present);
  }

  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watcher_there = true;
    // A watcher that has just started knows nothing of earlier registrations, so the item is
    // announced anew each time.
    self->register_item();
    self->read_host();
  }
  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watcher_there = false;
    // Both calls were meant for a watcher that is gone. Their answers are dropped as cancelled,
    // and the host is reported absent without waiting for them.
    if (self->reading) g_cancellable_cancel(self->reading.get());
    if (self->registering) g_cancellable_cancel(self->registering.get());
    self->set_host(false);
  }
  // StatusNotifierHostRegistered, StatusNotifierHostUnregistered and property changes: the
  // property says whether a host is left.
  static void watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             gpointer data) {
    // The signal's content is not used. With two hosts and one of them leaving, "unregistered"
    // alone would not tell that the other remains; a fresh read does.
    static_cast<Impl*>(data)->read_host();
  }

  void watch_hosts() {
    // Interface and member are left open, so this one subscription catches the watcher's own
    // signals as well as PropertiesChanged, which belongs to another interface on the same path.
    signals = g_dbus_connection_signal_subscribe(bus.get(), kWatcherName, nullptr, nullptr, kWatcherPath, nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, &Impl::watcher_signal, this, nullptr);
    // GDBus calls one of the two handlers soon after the watch starts, also when nobody owns the
    // name. A desktop without a watcher thus gets a definite "no host" through watcher_vanished.
    name_watch = g_bus_watch_name_on_connection(bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &Impl::watcher_appeared, &Impl::watcher_vanished, this, nullptr);
  }

  ~Impl() {
    // The watch and the subscription end first, so neither can start a new call on an Impl that is
    // being taken down. The members, bus among them, are still valid throughout this body.
    if (name_watch != 0) g_bus_unwatch_name(name_watch);
    if (signals != 0) g_dbus_connection_signal_unsubscribe(bus.get(), signals);
    if (reading) g_cancellable_cancel(reading.get());
    if (registering) g_cancellable_cancel(registering.get());
    // The name goes first, so the watcher and the panel drop the item at once.
    if (name_owner != 0) g_bus_unown_name(name_owner);
    if (object != 0) g_dbus_connection_unregister_object(bus.get(), object);
    // The menu's objects may outlive the tray in the library's own hands: they call no more.
    for (std::size_t i = 0; i < entries.size() && i < items.size(); ++i) {
      // Matches handlers by their data pointer, the ItemData that was passed when the signal was
      // connected.
      g_signal_handlers_disconnect_by_data(entries[i].get(), items[i].get());
    }
    // Destroying the menu takes its entries and their handlers with it, before the ItemData they
    // point to are freed.
    if (popup) gtk_widget_destroy(GTK_WIDGET(popup.get()));
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Tray::~Tray() = default;

// Sets the tray up in an order that matters: owner before menu, and object before name. On a
// failure the unfinished Tray is destroyed on return, which undoes what was set up so far.
Result<std::unique_ptr<Tray>> Tray::create(TrayConfig config) {
  Error error;
  // The session bus connection is shared within the process, so letting go of it would not
  // withdraw the object or the name; the destructor does that explicitly.
  auto bus = Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return fail(fmt::format("no D-Bus session bus for the tray icon: {}", message_of(error, "unknown error")));

  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->bus = std::move(bus);
  std::unique_ptr<Tray> tray(new Tray(std::move(impl)));
  auto& d = *tray->impl_;
  d.owner = tray.get();
  d.pixmaps.reset(icon_pixmaps());
  d.export_menu();

  Owned<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(kItemXml, error.out()));
  if (!node) return fail(fmt::format("cannot describe the tray icon: {}", message_of(error, "unknown error")));
  // The missing third handler is the property setter; the properties are declared for reading
  // only.
  static const GDBusInterfaceVTable vtable = {&Impl::on_call, &Impl::on_get, nullptr, {}};
  // Published before the name is requested, so that a panel which hears of the name finds the item
  // already there.
  d.object = g_dbus_connection_register_object(d.bus.get(), kItemPath,
                                               g_dbus_node_info_lookup_interface(node.get(), kItemInterface), &vtable,
                                               &d, nullptr, error.out());
  if (d.object == 0) {
    return fail(fmt::format("cannot publish the tray icon: {}", message_of(error, "unknown error")));
  }
  // The item's own name, as the watcher and panels expect it: one item in this process.
  d.bus_name = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
  // name_acquired comes later through the main loop, not from within this call, so the icon is not
  // yet registered when create returns.
  d.name_owner = g_bus_own_name_on_connection(d.bus.get(), d.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &Impl::name_acquired, &Impl::name_lost, &d, nullptr);
  d.watch_hosts();
  return tray;
}

// False also while the first answer is still outstanding; on_host_changed tells when it is known.
bool Tray::host_present() const { return impl_->host; }

// The id is passed on as it is, without a check against the configured items; with no on_menu set
// the choice is dropped.
void Tray::choose(std::string_view item_id) {
  if (impl_->config.on_menu) impl_->config.on_menu(item_id);
}

}  // namespace vl::desktop::gtk
