#include "desktop/gtk/launcher_entry.h"

#include <gio/gio.h>

#include <algorithm>

#include "desktop/gtk/gobject.h"
#include "util/log.h"

namespace vl::desktop::gtk {

namespace {
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
// Docks listen on every path; one of the launcher's own.
constexpr const char* kPath = "/app/vantorel/launcher/LauncherEntry";
}  // namespace

struct LauncherEntry::Impl {
  std::string app_uri;
  std::int64_t wanted = 0;
  std::optional<std::int64_t> sent;
  Ref<GDBusConnection> bus;
  Ref<GCancellable> connecting;
  bool no_bus = false;

  void send() {
    if (!bus || sent == wanted) return;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(wanted));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(wanted >= 1));
    Error error;
    if (!g_dbus_connection_emit_signal(bus.get(), nullptr, kPath, kInterface, "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &props), error.out())) {
      log::get(log::kCore)->warn("unread count: cannot send it to docks: {}", message_of(error, "unknown error"));
      return;
    }
    sent = wanted;
  }

  // The session bus is reached without waiting on the main thread; counts set meanwhile are
  // sent once it is there.
  void connect() {
    if (bus || connecting || no_bus) return;
    connecting = Ref<GCancellable>::adopt(g_cancellable_new());
    g_bus_get(G_BUS_TYPE_SESSION, connecting.get(), &Impl::connected, this);
  }

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    Error error;
    auto bus = Ref<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<Impl*>(data);
    self->connecting.reset();
    if (!bus) {
      self->no_bus = true;
      log::get(log::kCore)
          ->warn("unread count: no D-Bus session bus for docks: {}", message_of(error, "unknown error"));
      return;
    }
    self->bus = std::move(bus);
    self->send();
  }

  ~Impl() {
    if (connecting) g_cancellable_cancel(connecting.get());
  }
};

LauncherEntry::LauncherEntry(const std::string& desktop_id) : impl_(std::make_unique<Impl>()) {
  impl_->app_uri = "application://" + desktop_id;
}

LauncherEntry::~LauncherEntry() = default;

void LauncherEntry::set_count(std::int64_t count) {
  impl_->wanted = std::max<std::int64_t>(count, 0);
  impl_->connect();
  impl_->send();
}

}  // namespace vl::desktop::gtk
