// The account vault: every signed-in game account of every branch, and which one is active on
// each branch, kept as one JSON text in the secure storage (service "app.vantorel.launcher",
// user "player-session") and nowhere else. Every access loads it afresh, repairs it, works on
// it and writes it back when it changed, all under the vault lock.
//
// Thread safety: the functions here may be called from any thread; callers hold
// account_vault_lock() around one load-change-save sequence and never across a network request.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/credential_store.h"
#include "settings/branch.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::auth {

inline constexpr const char* kVaultService = "app.vantorel.launcher";
inline constexpr const char* kVaultUser = "player-session";
// Where a stored text that reads as no vault at all is kept before a sign-in replaces it.
inline constexpr const char* kVaultBackupUser = "player-session.bak";
// The longest vault text that is written.
inline constexpr std::size_t kVaultMaxBytes = 2400;
// A session that expires within this many seconds of a load is dropped by it.
inline constexpr std::int64_t kExpiryMarginSeconds = 60;

inline constexpr const char* kVaultTooLarge = "saved account limit reached for secure storage";
// What every failure of the secure storage on the write side of the vault begins with.
inline constexpr const char* kStoreUnavailable = "secure storage unavailable: ";

// One signed-in account of one branch.
struct StoredSession {
  std::string token;
  std::optional<std::string> game_session_token;  // kept for the game; nothing here reads it
  std::int64_t player_id = 0;
  std::optional<std::string> nickname;
  std::string branch;  // empty when read stands for "prod"; never empty after a load
  std::int64_t expires_at = 0;

  static const json::Record<StoredSession>& record();
};

struct StoredAccountVault {
  std::uint8_t version = 1;
  std::map<std::string, std::int64_t> active_by_branch;  // branch name -> player id
  std::vector<StoredSession> sessions;                   // in stored order (it decides ties)

  static const json::Record<StoredAccountVault>& record();
};

struct LoadedVault {
  StoredAccountVault vault;
  bool changed = false;  // the load migrated or normalised it: the next save writes the repair
};

// Why a vault could not be read: the store failed (no bus, a locked keyring, a platform error),
// the stored secret is not UTF-8 text, or the text is neither a vault nor a single legacy session.
// Only a store failure leaves the stored secret unknown; the other two carry it, to keep aside.
struct VaultReadError {
  enum class Kind { Store, NotText, Undecodable };
  Kind kind = Kind::Store;
  std::string message;      // for the store, its own words; for the text, the decoder's kind and place
  std::string stored_text;  // the undecodable text, to keep aside; never logged
  desktop::CredentialError::Kind store_kind = desktop::CredentialError::Kind::Failed;
};

// The process-wide vault lock. Across processes the lock file of the data folder is taken too
// (VaultLock), so two launcher processes never interleave their changes either.
std::mutex& account_vault_lock();

// Holds the vault for one load-change-save sequence: the process lock, then the data folder's
// lock file (when it can be opened; the process lock alone otherwise).
class VaultLock {
 public:
  VaultLock();
  ~VaultLock();
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;

 private:
  std::unique_lock<std::mutex> process_;
  int fd_ = -1;
};

// The current Unix time in whole seconds; 0 before 1970.
std::int64_t unix_now();

// Whether a load at now keeps a session that expires then (it drops those within the margin).
bool kept_at(std::int64_t expires_at, std::int64_t now);

// Reads and decodes the vault (migrating the legacy single-session text, then normalising), or
// says why it could not. A missing entry is the empty vault. Logs nothing; never prompts.
Result<LoadedVault, VaultReadError> read_account_vault(desktop::CredentialStore& store, std::int64_t now);
// The same, never failing: a failure gives the empty vault, unchanged, and is logged at Warn
// when its cause differs from the last failure's (a lasting fault, read every few seconds by the
// chat poller, is logged once; a load that succeeds ends it).
LoadedVault load_account_vault(desktop::CredentialStore& store, std::int64_t now);

// A warning that is written when its text differs from the last one written through the same
// holder, and again after clear(). For faults that last while they are met again and again.
class RepeatedWarning {
 public:
  void warn(const std::string& text);
  void clear();

 private:
  std::mutex mu_;
  std::optional<std::string> last_;
};

// The text the vault is stored as: compact, keys in their declared order.
std::string encode_account_vault(const StoredAccountVault& vault);
// Writes the whole vault; fails with kVaultTooLarge above kVaultMaxBytes, or kStoreUnavailable
// followed by the store's text. Logs nothing; never prompts.
Status save_account_vault(desktop::CredentialStore& store, const StoredAccountVault& vault);

// Decodes a stored text and repairs it as a load does (exposed for the format's tests).
Result<LoadedVault, VaultReadError> decode_account_vault(std::string_view text, std::int64_t now);

struct Resolved {
  std::optional<std::size_t> index;  // the active session's position in sessions
  bool changed = false;              // active_by_branch was changed
};
// Which session is active on the branch: the recorded one, else the one that expires last
// (the later in the list on ties), which is then recorded.
Resolved resolve_active_account(StoredAccountVault& vault, Branch branch);

}  // namespace vl::auth
