// The credential store on the Secret Service (libsecret over the session bus). Entries are items
// of our own schema with the two attributes "service" and "user", in the default collection:
// reads, writes and the unlock before a write all address that one collection, so an item of the
// same attributes elsewhere never shadows what is written.
//
// Reading never goes through libsecret's simple password look-up: that one reports an item in a
// locked collection as missing, which would make a locked keyring look like "no accounts" and a
// later save replace them. Items are searched without unlocking and their locked flag decides.
// libsecret's synchronous calls run their own main context, so they work from any thread.
//
// A service that takes calls and never answers (a stale daemon, an activation that does not
// complete) would hold each synchronous call for the D-Bus time-out of 25 s. Every call but the
// player's own prompt is cancelled after a short wait instead; after such a silence calls fail
// at once for a while, and then one call tries again.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "desktop/gtk/secret/libsecret_store.h"

namespace vl::desktop::gtk::secret {

namespace {

using Kind = CredentialError::Kind;
using Clock = std::chrono::steady_clock;

// How long a call waits for the service. A healthy one answers within milliseconds, also on a
// busy machine; the wait only has to stay well below the D-Bus time-out.
constexpr auto kAnswerWait = std::chrono::seconds(5);
// After a call went unanswered, calls fail at once for this long before one tries again.
constexpr auto kQuietRetry = std::chrono::seconds(10);

constexpr const char* kNoAnswer = "the secret service does not answer";
constexpr const char* kLockedEntry = "the keyring that holds the entry is locked";
constexpr const char* kLockedDefault = "the default keyring is locked";
constexpr const char* kNoDefault = "the secret service has no default keyring";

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

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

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

// Cancels the calls whose wait has run out, from a thread of its own (a GCancellable may be
// cancelled from any thread; the call it belongs to then returns at once).
class Watchdog {
 public:
  struct Armed {
    Owned<GCancellable> cancellable{g_cancellable_new()};
    Clock::time_point deadline;
    bool fired = false;  // under the watchdog's lock
  };

  Watchdog() : thread_([this] { run(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  std::shared_ptr<Armed> arm(Clock::duration wait) {
    auto armed = std::make_shared<Armed>();
    armed->deadline = Clock::now() + wait;
    {
      std::lock_guard lk(mu_);
      armed_.emplace(next_, armed);
      ids_[armed.get()] = next_++;
    }
    cv_.notify_all();
    return armed;
  }
  // Ends the watch; true when the wait had run out and the call was cancelled.
  bool disarm(const std::shared_ptr<Armed>& armed) {
    std::lock_guard lk(mu_);
    if (auto it = ids_.find(armed.get()); it != ids_.end()) {
      armed_.erase(it->second);
      ids_.erase(it);
    }
    return armed->fired;
  }

 private:
  void run() {
    std::unique_lock lk(mu_);
    while (!stopping_) {
      auto next = Clock::time_point::max();
      const auto now = Clock::now();
      for (auto& [id, armed] : armed_) {
        if (!armed->fired && armed->deadline <= now) {
          armed->fired = true;
          g_cancellable_cancel(armed->cancellable.get());
        }
        if (!armed->fired && armed->deadline < next) next = armed->deadline;
      }
      if (next == Clock::time_point::max()) {
        cv_.wait(lk);
      } else {
        cv_.wait_until(lk, next);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Armed>> armed_;
  std::map<const Armed*, std::uint64_t> ids_;
  std::thread thread_;
};

// Whether the service answers: after a call it left unanswered, calls fail at once until
// kQuietRetry has passed; then one call at a time tries again.
class Silence {
 public:
  bool admit() {
    std::lock_guard lk(mu_);
    if (!silent_) return true;
    if (trying_ || Clock::now() < retry_at_) return false;
    trying_ = true;
    return true;
  }
  void answered() {
    std::lock_guard lk(mu_);
    silent_ = false;
    trying_ = false;
  }
  void unanswered() {
    std::lock_guard lk(mu_);
    silent_ = true;
    trying_ = false;
    retry_at_ = Clock::now() + kQuietRetry;
  }

 private:
  std::mutex mu_;
  bool silent_ = false;
  bool trying_ = false;
  Clock::time_point retry_at_{};
};

Result<Owned<SecretService>, CredentialError> connect(GCancellable* cancellable) {
  ErrorOwner err;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &err.e);
  if (service == nullptr) return fail(error(Kind::Unavailable, "secret service unavailable: " + err.text()));
  return Owned<SecretService>(service);
}

// The collection behind the "default" alias; none when no collection holds the alias.
Result<Owned<SecretCollection>, CredentialError> default_collection(SecretService* service, GCancellable* cancellable) {
  ErrorOwner err;
  Owned<SecretCollection> collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                      SECRET_COLLECTION_NONE, cancellable, &err.e));
  if (err.e != nullptr) return fail(error(Kind::Failed, "opening the default keyring failed: " + err.text()));
  return collection;
}

// Unlocks one object (an item or a collection) of the service, which may show the keyring's
// prompt and then waits for the player. True when it is unlocked afterwards.
bool unlock(SecretService* service, GDBusProxy* object) {
  GList objects{object, nullptr, nullptr};
  GList* unlocked = nullptr;
  ErrorOwner err;
  const gint count = secret_service_unlock_sync(service, &objects, nullptr, &unlocked, &err.e);
  g_list_free_full(unlocked, g_object_unref);
  return err.e == nullptr && count > 0;
}

Result<std::string, CredentialError> read_in(SecretService* service, GCancellable* cancellable,
                                             std::string_view service_name, std::string_view user) {
  auto collection = default_collection(service, cancellable);
  if (!collection) return fail(collection.error());
  // No default keyring: nothing was ever stored where a write puts it.
  if (*collection == nullptr) return fail(error(Kind::Missing, "no entry stored"));
  Attributes attrs(service_name, user);
  ItemList items;
  ErrorOwner err;
  items.list = secret_collection_search_sync(collection->get(), vault_schema(), attrs.table, SECRET_SEARCH_ALL,
                                             cancellable, &err.e);
  if (err.e != nullptr) return fail(error(Kind::Failed, "secret service search failed: " + err.text()));
  if (items.list == nullptr) return fail(error(Kind::Missing, "no entry stored"));

  auto* item = static_cast<SecretItem*>(items.list->data);
  if (secret_item_get_locked(item)) return fail(error(Kind::Locked, kLockedEntry));
  ErrorOwner load_err;
  if (!secret_item_load_secret_sync(item, cancellable, &load_err.e)) {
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

Result<void, CredentialError> write_in(SecretService* service, GCancellable* cancellable, std::string_view service_name,
                                       std::string_view user, std::string_view secret) {
  // Storing into a locked or missing collection would make the service prompt: look first.
  auto collection = default_collection(service, cancellable);
  if (!collection) return fail(collection.error());
  if (*collection == nullptr) return fail(error(Kind::Unavailable, kNoDefault));
  if (secret_collection_get_locked(collection->get())) return fail(error(Kind::Locked, kLockedDefault));

  Attributes attrs(service_name, user);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = std::string(service_name) + " (" + std::string(user) + ")";
  const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection->get()));
  ErrorOwner err;
  const gboolean stored =
      secret_service_store_sync(service, vault_schema(), attrs.table, path, label.c_str(), value, cancellable, &err.e);
  secret_value_unref(value);
  if (!stored) return fail(error(Kind::Failed, "storing the secret failed: " + err.text()));
  return {};
}

class SecretServiceStore : public CredentialStore {
 public:
  explicit SecretServiceStore(bool prompts_allowed) : prompts_allowed_(prompts_allowed) {}

  Result<std::string, CredentialError> read(std::string_view service_name, std::string_view user) override {
    return bounded<std::string>(
        [&](SecretService* service, GCancellable* c) { return read_in(service, c, service_name, user); });
  }

  Result<void, CredentialError> write(std::string_view service_name, std::string_view user,
                                      std::string_view secret) override {
    return bounded<void>(
        [&](SecretService* service, GCancellable* c) { return write_in(service, c, service_name, user, secret); });
  }

  Result<void, CredentialError> remove(std::string_view service_name, std::string_view user) override {
    return bounded<void>([&](SecretService* service, GCancellable* c) -> Result<void, CredentialError> {
      Attributes attrs(service_name, user);
      ErrorOwner err;
      secret_service_clear_sync(service, vault_schema(), attrs.table, c, &err.e);
      if (err.e != nullptr) return fail(error(Kind::Failed, "removing the secret failed: " + err.text()));
      return {};
    });
  }

  Result<void, CredentialError> prepare_write(std::string_view, std::string_view) override {
    // First, within the usual wait, whether the service answers and what its default keyring is.
    Owned<SecretService> service;
    Owned<SecretCollection> collection;
    auto looked = bounded<void>([&](SecretService* s, GCancellable* c) -> Result<void, CredentialError> {
      auto found = default_collection(s, c);
      if (!found) return fail(found.error());
      service.reset(SECRET_SERVICE(g_object_ref(s)));
      collection = std::move(*found);
      return {};
    });
    if (!looked || !prompts_allowed_) return looked;

    // Then what the player answers, for as long as the player takes: no lock is held.
    if (collection == nullptr) {
      // The service creates the collection and takes the alias; it asks the player for the new
      // keyring's password.
      ErrorOwner err;
      collection.reset(secret_collection_create_sync(service.get(), "Default keyring", SECRET_COLLECTION_DEFAULT,
                                                     SECRET_COLLECTION_CREATE_NONE, nullptr, &err.e));
      if (collection == nullptr) {
        return fail(error(Kind::Unavailable, std::string(kNoDefault) + " and none was made: " + err.text()));
      }
    }
    if (secret_collection_get_locked(collection.get()) && !unlock(service.get(), G_DBUS_PROXY(collection.get()))) {
      return fail(error(Kind::Locked, kLockedDefault));
    }
    return {};
  }

 private:
  // Runs op against the service with the bounded wait; a call that ran out of it fails as
  // Unavailable, and so does every call while the service is known to be silent.
  template <class T, class Op>
  Result<T, CredentialError> bounded(Op op) {
    if (!silence_.admit()) return fail(error(Kind::Unavailable, kNoAnswer));
    const auto armed = watchdog_.arm(kAnswerWait);
    Result<T, CredentialError> result = [&]() -> Result<T, CredentialError> {
      auto service = connect(armed->cancellable.get());
      if (!service) return fail(service.error());
      return op(service->get(), armed->cancellable.get());
    }();
    if (watchdog_.disarm(armed)) {
      silence_.unanswered();
      return fail(error(Kind::Unavailable, kNoAnswer));
    }
    silence_.answered();
    return result;
  }

  bool prompts_allowed_;
  Silence silence_;
  Watchdog watchdog_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(bool prompts_allowed) {
  return std::make_unique<SecretServiceStore>(prompts_allowed);
}

}  // namespace vl::desktop::gtk::secret
