#include "keyring.h"

#include <gio/gio.h>

#include <cstring>

namespace vl::test {

namespace {

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kDefaultAlias = "/org/freedesktop/secrets/aliases/default";

struct Call {
  GVariant* reply = nullptr;
  std::string error;
  ~Call() {
    if (reply != nullptr) g_variant_unref(reply);
  }
};

GDBusConnection* session_bus(std::string& error) {
  GError* e = nullptr;
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (c == nullptr) {
    error = e->message;
    g_error_free(e);
  }
  return c;
}

void call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args, Call& out) {
  GError* e = nullptr;
  out.reply = g_dbus_connection_call_sync(bus, kBusName, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                          10000, nullptr, &e);
  if (out.reply == nullptr) {
    out.error = std::string(method) + ": " + e->message;
    g_error_free(e);
  }
}

// The object path the default alias stands for.
std::string default_collection(GDBusConnection* bus, std::string& error) {
  Call c;
  call(bus, kServicePath, "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"), c);
  if (c.reply == nullptr) {
    error = c.error;
    return {};
  }
  const gchar* path = nullptr;
  g_variant_get(c.reply, "(&o)", &path);
  return path;
}

}  // namespace

std::string lock_default_keyring() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return error;
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", kDefaultAlias);
  Call c;
  call(bus, kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths), c);
  g_object_unref(bus);
  return c.error;
}

std::string unlock_default_keyring() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return error;
  const std::string collection = default_collection(bus, error);
  if (collection.empty()) {
    g_object_unref(bus);
    return error.empty() ? "no default collection" : error;
  }
  // The password travels in a plain session of this connection, as gnome-keyring's own unlock
  // tools send it.
  Call session;
  call(bus, kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
       g_variant_new("(sv)", "plain", g_variant_new_string("")), session);
  if (session.reply == nullptr) {
    g_object_unref(bus);
    return session.error;
  }
  GVariant* output = nullptr;
  const gchar* session_path = nullptr;
  g_variant_get(session.reply, "(v&o)", &output, &session_path);
  g_variant_unref(output);
  GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kKeyringPassword, std::strlen(kKeyringPassword), 1);
  GVariant* secret = g_variant_new("(o@ay@ays)", session_path, params, value, "text/plain");
  Call unlock;
  call(bus, kServicePath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
       g_variant_new("(o@(oayays))", collection.c_str(), secret), unlock);
  g_object_unref(bus);
  return unlock.error;
}

bool default_keyring_locked() {
  std::string error;
  GDBusConnection* bus = session_bus(error);
  if (bus == nullptr) return false;
  Call c;
  call(bus, kDefaultAlias, "org.freedesktop.DBus.Properties", "Get",
       g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), c);
  g_object_unref(bus);
  if (c.reply == nullptr) return false;
  GVariant* v = nullptr;
  g_variant_get(c.reply, "(v)", &v);
  const bool locked = g_variant_get_boolean(v);
  g_variant_unref(v);
  return locked;
}

}  // namespace vl::test
