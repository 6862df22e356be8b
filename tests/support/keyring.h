// The test's own keyring (tests/with-keyring): locking and unlocking its default collection
// through the Secret Service, as a screen lock or the player would.
#pragma once

#include <string>

namespace vl::test {

// The password tests/with-keyring made the login keyring with.
inline constexpr const char* kKeyringPassword = "vantorel-tests";

// Locks the default collection with the Secret Service's Lock method. Empty, or the failure.
std::string lock_default_keyring();
// Unlocks it again with kKeyringPassword, without a prompt. Empty, or the failure.
std::string unlock_default_keyring();
// True while the default collection is locked.
bool default_keyring_locked();

}  // namespace vl::test
