// The credential store on the Secret Service (libsecret over the session bus). Entries are items
// of our own schema with the two attributes "service" and "user", in the default collection.
//
// Reading never goes through libsecret's simple password look-up: that one reports an item in a
// locked collection as missing, which would make a locked keyring look like "no accounts" and a
// later save replace them. Items are searched without unlocking and their locked flag decides.
// libsecret's synchronous calls run their own main context, so they work from any thread.
#include <libsecret/secret.h>

#include <string>
#include <utility>

#include "desktop/gtk/secret/libsecret_store.h"

namespace vl::desktop::gtk::secret {

namespace {

using Kind = CredentialError::Kind;

const SecretSchema* vault_schema() {
  static const SecretSchema schema = {"app.vantorel.launcher.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Owners that release what libsecret and GLib hand over.
struct ErrorOwner {
  GError* e = nullptr;
  ~ErrorOwner() {
    if (e != nullptr) g_error_free(e);
  }
  std::string text() const { return e != nullptr && e->message != nullptr ? e->message : "unknown error"; }
};

template <class T>
struct ObjectOwner {
  T* p = nullptr;
  explicit ObjectOwner(T* obj = nullptr) : p(obj) {}
  ObjectOwner(const ObjectOwner&) = delete;
  ObjectOwner& operator=(const ObjectOwner&) = delete;
  ~ObjectOwner() {
    if (p != nullptr) g_object_unref(p);
  }
};

struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
};

struct Attributes {
  GHashTable* table;
  Attributes(std::string_view service, std::string_view user)
      : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
    g_hash_table_insert(table, g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(table, g_strdup("user"), g_strndup(user.data(), user.size()));
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { g_hash_table_unref(table); }
};

CredentialError error(Kind kind, std::string message) { return CredentialError{kind, std::move(message)}; }

Result<SecretService*, CredentialError> connect() {
  ErrorOwner err;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.e);
  if (service == nullptr) return fail(error(Kind::Unavailable, "secret service unavailable: " + err.text()));
  return service;
}

// Unlocks the given objects (items or collections) of the service, which may show the keyring's
// prompt. True when everything asked for is unlocked afterwards.
bool unlock(SecretService* service, GDBusProxy* object) {
  GList objects{object, nullptr, nullptr};
  GList* unlocked = nullptr;
  ErrorOwner err;
  const gint count = secret_service_unlock_sync(service, &objects, nullptr, &unlocked, &err.e);
  g_list_free_full(unlocked, g_object_unref);
  return err.e == nullptr && count > 0;
}

const char* kLocked = "the keyring that holds the entry is locked";

class SecretServiceStore : public CredentialStore {
 public:
  explicit SecretServiceStore(bool prompts_allowed) : prompts_allowed_(prompts_allowed) {}

  Result<std::string, CredentialError> read(std::string_view service_name, std::string_view user,
                                            Prompt prompt) override {
    auto connected = connect();
    if (!connected) return fail(connected.error());
    ObjectOwner<SecretService> service(*connected);
    Attributes attrs(service_name, user);
    ItemList items;
    ErrorOwner err;
    items.list = secret_service_search_sync(service.p, vault_schema(), attrs.table, SECRET_SEARCH_ALL, nullptr, &err.e);
    if (err.e != nullptr) return fail(error(Kind::Failed, "secret service search failed: " + err.text()));
    if (items.list == nullptr) return fail(error(Kind::Missing, "no entry stored"));

    auto* item = static_cast<SecretItem*>(items.list->data);
    if (secret_item_get_locked(item)) {
      if (!may_prompt(prompt) || !unlock(service.p, G_DBUS_PROXY(item))) return fail(error(Kind::Locked, kLocked));
    }
    ErrorOwner load_err;
    if (!secret_item_load_secret_sync(item, nullptr, &load_err.e)) {
      return fail(error(Kind::Failed, "reading the secret failed: " + load_err.text()));
    }
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) return fail(error(Kind::Failed, "the entry holds no secret"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string stored(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    return stored;
  }

  Result<void, CredentialError> write(std::string_view service_name, std::string_view user, std::string_view secret,
                                      Prompt prompt) override {
    auto connected = connect();
    if (!connected) return fail(connected.error());
    ObjectOwner<SecretService> service(*connected);

    // The store call would unlock the collection itself, prompting: look first.
    ErrorOwner alias_err;
    ObjectOwner<SecretCollection> collection(secret_collection_for_alias_sync(
        service.p, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &alias_err.e));
    if (alias_err.e != nullptr) {
      return fail(error(Kind::Failed, "opening the default keyring failed: " + alias_err.text()));
    }
    if (collection.p == nullptr) return fail(error(Kind::Unavailable, "the secret service has no default keyring"));
    if (secret_collection_get_locked(collection.p)) {
      if (!may_prompt(prompt) || !unlock(service.p, G_DBUS_PROXY(collection.p))) {
        return fail(error(Kind::Locked, kLocked));
      }
    }

    Attributes attrs(service_name, user);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = std::string(service_name) + " (" + std::string(user) + ")";
    ErrorOwner err;
    const gboolean stored = secret_service_store_sync(service.p, vault_schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &err.e);
    secret_value_unref(value);
    if (!stored) return fail(error(Kind::Failed, "storing the secret failed: " + err.text()));
    return {};
  }

  Result<void, CredentialError> remove(std::string_view service_name, std::string_view user) override {
    auto connected = connect();
    if (!connected) return fail(connected.error());
    ObjectOwner<SecretService> service(*connected);
    Attributes attrs(service_name, user);
    ErrorOwner err;
    secret_service_clear_sync(service.p, vault_schema(), attrs.table, nullptr, &err.e);
    if (err.e != nullptr) return fail(error(Kind::Failed, "removing the secret failed: " + err.text()));
    return {};
  }

 private:
  bool may_prompt(Prompt prompt) const { return prompts_allowed_ && prompt == Prompt::Allowed; }
  bool prompts_allowed_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(bool prompts_allowed) {
  return std::make_unique<SecretServiceStore>(prompts_allowed);
}

}  // namespace vl::desktop::gtk::secret
