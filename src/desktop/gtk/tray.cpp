#include "desktop/gtk/tray.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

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

// Panels read the icon from a file: the largest default window icon is written, once per
// start, to the user's cache folder. Empty when there is no icon or it cannot be written.
std::filesystem::path default_icon_file(const std::string& stem) {
  Owned<GList, g_list_free> icons(gtk_window_get_default_icon_list());
  GdkPixbuf* best = nullptr;
  for (GList* l = icons.get(); l != nullptr; l = l->next) {
    auto* p = GDK_PIXBUF(l->data);
    if (best == nullptr || gdk_pixbuf_get_width(p) > gdk_pixbuf_get_width(best)) best = p;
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
}  // namespace

struct Tray::Impl {
  TrayConfig config;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  ~Impl() {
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
  return tray;
}

void Tray::choose(std::string_view item_id) {
  if (impl_->config.on_menu) impl_->config.on_menu(item_id);
}

}  // namespace vl::desktop::gtk
