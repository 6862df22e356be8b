// The platform's secure storage for secrets of the launcher (the account vault): one secret text
// per (service, user) pair. On Linux it is the Secret Service (desktop/gtk/secret, libsecret over
// D-Bus), which the mains hand to the application; the rest of the launcher sees only this
// interface.
//
// Thread safety: every member may be called from any thread, concurrently. Each call blocks its
// thread until the store has answered (a D-Bus round trip, or the player's answer to an unlock
// prompt when prompts are allowed).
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

// Whether a call may ask the player to unlock the keyring. Calls made on the main thread or by
// background loops never do; only an action of the player (a sign-in) may.
enum class Prompt { Never, Allowed };

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret stored for service and user, byte for byte as it was stored: whether it is UTF-8
  // text is the caller's to check (so that a caller can keep aside what it cannot read).
  virtual Result<std::string, CredentialError> read(std::string_view service, std::string_view user,
                                                    Prompt prompt = Prompt::Never) = 0;
  // Creates the entry or replaces its secret.
  virtual Result<void, CredentialError> write(std::string_view service, std::string_view user, std::string_view secret,
                                              Prompt prompt = Prompt::Never) = 0;
  // Removes the entry; removing an entry that does not exist succeeds.
  virtual Result<void, CredentialError> remove(std::string_view service, std::string_view user) = 0;
};

// The store of an application that was handed none: every call fails as Unavailable.
std::unique_ptr<CredentialStore> make_unavailable_credential_store();

}  // namespace vl::desktop
