// The platform's secure storage for secrets of the launcher (the account vault): one secret text
// per (service, user) pair. On Linux it is the Secret Service (desktop/gtk/secret, libsecret over
// D-Bus), which the mains hand to the application; the rest of the launcher sees only this
// interface.
//
// Thread safety: every member may be called from any thread, concurrently. read, write and remove
// block their thread for one bounded wait at most: a store that does not answer in time fails
// them as Unavailable, and while it stays silent later calls fail at once. Only prepare_write
// may wait for the player (an unlock or keyring prompt); nothing else ever prompts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vl::desktop {

struct CredentialError {
  enum class Kind {
    Missing,      // nothing is stored under this service and user
    Locked,       // stored, but the keyring holding it is locked
    Unavailable,  // no secure storage reachable (no session bus, no Secret Service)
    Failed,       // any other failure of the store
  };
  Kind kind = Kind::Failed;
  std::string message;  // the store's own words; never holds the secret

  bool missing() const { return kind == Kind::Missing; }
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored for service and user, byte for byte as it was stored: whether it is UTF-8
  // text is the caller's to check (so that a caller can keep aside what it cannot read).
  // Never asks the player anything: a locked entry is Locked.
  virtual Result<std::string, CredentialError> read(std::string_view service, std::string_view user) = 0;
  // Creates the entry or replaces its secret, in the place read looks. Never asks the player:
  // a locked or missing keyring fails it.
  virtual Result<void, CredentialError> write(std::string_view service, std::string_view user,
                                              std::string_view secret) = 0;
  // Makes the place of the entry writable, asking the player where the store needs it: has the
  // store create its default keyring when there is none, and unlocks it. Called by an action of
  // the player (a sign-in) before it takes any lock of its own, since the answer may take as long
  // as the player does. A store without prompts only checks that it answers.
  virtual Result<void, CredentialError> prepare_write(std::string_view service, std::string_view user) = 0;
  // Removes the entry; removing an entry that does not exist succeeds.
  virtual Result<void, CredentialError> remove(std::string_view service, std::string_view user) = 0;
};

// The store of an application that was handed none: every call fails as Unavailable.
std::unique_ptr<CredentialStore> make_unavailable_credential_store();

}  // namespace vl::desktop
