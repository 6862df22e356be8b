// The signed-in accounts as the rest of the launcher sees them: the active account of a branch
// in three shapes (for display and telemetry, for the chat client, for the push feed), the
// branch's account list, and the player's three changes (switch, remove, log out).
//
// Every operation loads the vault from the secure storage afresh under the vault lock; nothing
// is cached. The readers never fail and never ask to unlock the keyring: a vault that cannot be
// read gives none or an empty list. Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/branch.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::desktop {
class App;
}

namespace vl::auth {

struct StoredSession;

// A copy of the active account, never sent to the page.
struct ActiveSession {
  std::string token;
  std::string branch;
  std::optional<std::string> nickname;
  std::int64_t player_id = 0;
  std::int64_t expires_at = 0;  // Unix seconds
};

// What the page and other modules see of an account.
struct AccountSummary {
  std::int64_t player_id = 0;
  std::optional<std::string> nickname;
  std::string branch;
  std::int64_t expires_at = 0;  // Unix seconds

  static const json::Record<AccountSummary>& record();
};

// One element of a branch's account list.
struct AccountListEntry {
  std::int64_t player_id = 0;
  std::optional<std::string> nickname;
  std::string branch;
  std::int64_t expires_at = 0;
  bool active = false;

  static const json::Record<AccountListEntry>& record();
};

AccountSummary account_summary(const StoredSession& session);

// The readers take the application handle because the vault lives in the desktop layer's
// CredentialStore (App::credentials()). A repair the load made is written back; a failed write
// is only logged.
std::optional<AccountSummary> current_session(desktop::App& app, Branch branch);
std::optional<ActiveSession> chat_session(desktop::App& app, Branch branch);
std::optional<std::string> push_session(desktop::App& app, Branch branch);
// The branch's accounts: the active one first, then by expiry, latest first; ties keep their
// stored order.
std::vector<AccountListEntry> list_accounts(desktop::App& app, Branch branch);

inline constexpr const char* kAccountNotAvailable = "account is not available for this branch";

// Makes that account of the branch the active one; answers its summary.
Result<AccountSummary> switch_active_account(desktop::App& app, Branch branch, std::int64_t player_id);
// Removes every session of that player on the branch; answers the account active afterwards.
Result<std::optional<AccountSummary>> remove_account(desktop::App& app, Branch branch, std::int64_t player_id);
// Removes the branch's active account, if any; answers the account active afterwards.
Result<std::optional<AccountSummary>> logout_current(desktop::App& app, Branch branch);

}  // namespace vl::auth
