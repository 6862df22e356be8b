// Signing a player in at the backend and refreshing the nicknames of the stored accounts. Both
// run on runtime workers (they wait on the network) and hold the vault lock only around their
// vault steps, never across a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/accounts.h"
#include "auth/vault.h"
#include "settings/branch.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::desktop {
class App;
}

namespace vl::auth {

inline constexpr std::chrono::milliseconds kLoginTimeout{15000};
inline constexpr std::chrono::milliseconds kProfileTimeout{5000};

inline constexpr const char* kPublicTestRefused =
    "launcher sign-in is unavailable on Public Test; sign in inside the game";
inline constexpr const char* kInvalidCredentials = "invalid email or password";
inline constexpr const char* kUndecodableBody = "error decoding response body";
// Sign-in answers that are refused before anything is stored.
inline constexpr const char* kUnusableToken = "the sign-in answer holds a token with control characters";
inline constexpr const char* kUnsafePlayerId = "the sign-in answer holds a player id too large for the launcher";
inline constexpr const char* kExpiredSignIn =
    "the sign-in answer has expired already: check the date and time of this computer";

// The backend's answer to a sign-in.
struct LoginResponse {
  std::string token;
  std::int64_t expires_at = 0;
  std::int64_t player_id = 0;
  std::optional<std::string> nickname;
  std::optional<std::string> game_session_token;
  std::optional<std::string> branch;  // compared with the requested branch, never stored

  static const json::Record<LoginResponse>& record();
};

// The backend's answer to a profile request.
struct ProfileResponse {
  std::int64_t player_id = 0;
  std::string branch;
  std::optional<std::string> nickname;

  static const json::Record<ProfileResponse>& record();
};

// A nickname trimmed of Unicode white space at both ends; none when nothing is left.
std::optional<std::string> nickname_rule(const std::optional<std::string>& nickname);

// Adds the new session to the vault (replacing the same player's session on that branch,
// evicting the session that expires first when three others remain) and makes it the branch's
// active account. A vault that cannot be read is never replaced: the store step fails then; a
// session that the vault would drop (expiring within its margin) is refused before anything is
// evicted. Never prompts: the caller has prepared the store (CredentialStore::prepare_write).
Status store_signed_in_session(desktop::CredentialStore& store, Branch branch, StoredSession session);

// Signs in for the effective branch of the settings and stores the account.
Result<AccountSummary> player_login(desktop::App& app, const std::string& email, const std::string& password);
// Asks the backend for the nickname of every stored account of the effective branch, one at a
// time, and stores the changed ones; answers the branch's account list.
Result<std::vector<AccountListEntry>> refresh_player_profiles(desktop::App& app);

}  // namespace vl::auth
