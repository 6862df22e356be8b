#include "desktop/gtk/tray.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "app/config.h"
#include "desktop/gtk/gobject.h"
#include "desktop/product.h"
#include "util/fs.h"

namespace vl::desktop::gtk {

namespace {
struct ItemData {
  Tray* tray;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  item->tray->choose(item->id);
}

void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Panels read the icon from a file: the 32 px default window icon of the windows' icon list is
// written, once per start, to the user's cache folder. Empty when there is no icon or it cannot
// be written.
std::filesystem::path default_icon_file(const std::string& stem) {
  Owned<GList, g_list_free> icons(gtk_window_get_default_icon_list());
  GdkPixbuf* best = nullptr;
  for (GList* l = icons.get(); l != nullptr; l = l->next) {
    auto* p = GDK_PIXBUF(l->data);
    if (gdk_pixbuf_get_width(p) == app::kDefaultIconSize) best = p;
  }
  std::filesystem::path out;
  if (best != nullptr) {
    std::filesystem::path dir = std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "icons";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto file = dir / (stem + ".png");
    gchar* png = nullptr;
    gsize size = 0;
    if (!ec && gdk_pixbuf_save_to_buffer(best, &png, &size, "png", nullptr, nullptr) &&
        fs::write_file_atomic(file, std::string_view(png, size)).ok()) {
      out = file;
    }
    g_free(png);
  }
  return out;
}

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
}  // namespace

struct Tray::Impl {
  TrayConfig config;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  Ref<GDBusConnection> bus;
  guint name_watch = 0;
  guint signals = 0;
  Ref<GCancellable> reading;
  bool host = false;
  bool host_known = false;

  void set_host(bool present) {
    if (host_known && host == present) return;
    host_known = true;
    host = present;
    if (config.on_host_changed) config.on_host_changed(present);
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
    auto* self = static_cast<Impl*>(data);
    bool present = false;
    if (answer) {
      Owned<GVariant, g_variant_unref> boxed(g_variant_get_child_value(answer.get(), 0));
      Owned<GVariant, g_variant_unref> value(g_variant_get_variant(boxed.get()));
      present = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    self->set_host(present);
  }

  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<Impl*>(data)->read_host();
  }
  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->reading) g_cancellable_cancel(self->reading.get());
    self->set_host(false);
  }
  // StatusNotifierHostRegistered, StatusNotifierHostUnregistered and property changes: the
  // property says whether a host is left.
  static void watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                             gpointer data) {
    static_cast<Impl*>(data)->read_host();
  }

  void watch_hosts() {
    signals = g_dbus_connection_signal_subscribe(bus.get(), kWatcherName, nullptr, nullptr, kWatcherPath, nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, &Impl::watcher_signal, this, nullptr);
    name_watch = g_bus_watch_name_on_connection(bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &Impl::watcher_appeared, &Impl::watcher_vanished, this, nullptr);
  }

  ~Impl() {
    if (name_watch != 0) g_bus_unwatch_name(name_watch);
    if (signals != 0) g_dbus_connection_signal_unsubscribe(bus.get(), signals);
    if (reading) g_cancellable_cancel(reading.get());
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu != nullptr) g_object_unref(menu);
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

Result<std::unique_ptr<Tray>> Tray::create(TrayConfig config) {
  Error error;
  auto bus = Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return fail(fmt::format("no D-Bus session bus for the tray icon: {}", message_of(error, "unknown error")));

  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  impl->bus = std::move(bus);
  std::unique_ptr<Tray> tray(new Tray(std::move(impl)));
  auto& d = *tray->impl_;

  d.menu = gtk_menu_new();
  g_object_ref_sink(d.menu);
  GtkWidget* activate_target = nullptr;
  for (const auto& item : d.config.items) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    if (w == nullptr) return fail(fmt::format("cannot make the tray menu item {}", item.id));
    gtk_widget_set_name(w, item.id.c_str());
    g_signal_connect_data(w, "activate", G_CALLBACK(on_item_activate), new ItemData{tray.get(), item.id},
                          &free_item_data, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(d.menu), w);
    if (item.id == d.config.activate_item) activate_target = w;
  }
  gtk_widget_show_all(d.menu);

  auto icon = default_icon_file(d.config.id);
  if (icon.empty()) {
    d.indicator = app_indicator_new(d.config.id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  } else {
    d.indicator = app_indicator_new_with_path(d.config.id.c_str(), icon.stem().c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon.parent_path().c_str());
  }
  if (d.indicator == nullptr) return fail("cannot make the tray icon");
  app_indicator_set_title(d.indicator, d.config.tooltip.c_str());
  app_indicator_set_menu(d.indicator, GTK_MENU(d.menu));
  if (activate_target != nullptr) app_indicator_set_secondary_activate_target(d.indicator, activate_target);
  app_indicator_set_status(d.indicator, APP_INDICATOR_STATUS_ACTIVE);
  d.watch_hosts();
  return tray;
}

bool Tray::host_present() const { return impl_->host; }

void Tray::choose(std::string_view item_id) {
  if (impl_->config.on_menu) impl_->config.on_menu(item_id);
}

}  // namespace vl::desktop::gtk
