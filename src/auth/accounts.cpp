/*
 * Answers who is signed in on a branch and carries out the player's account changes, working on a
 * vault loaded anew for each operation. The readers share one locked sequence that loads, resolves
 * the active account and saves only if something was repaired, then each copies out the shape its
 * caller needs. Switching and removing hold the lock from load to save and report a failed save as
 * an error, whereas the readers only log it. Logging out is built from a read followed by a
 * removal.
 */
#include "auth/accounts.h"

#include <algorithm>

#include "auth/vault.h"
#include "desktop/app.h"
#include "util/log.h"

namespace vl::auth {

namespace {

// The index refers to this vault's own session list, so the two travel together; it is empty when
// the branch has no active account.
struct ReaderResult {
  StoredAccountVault vault;
  std::optional<std::size_t> active;
};

// A repair that cannot be written is met again at every read (the chat poller's, every few
// seconds): its warning is written when its text changes.
RepeatedWarning& persist_warning_log() {
  static RepeatedWarning warning;
  return warning;
}

// The readers' sequence: load, resolve, write back a repair (a failure only logged).
ReaderResult read_active(desktop::App& app, Branch branch, const char* persist_warning) {
  // Held until return, so load, repair and save form one step and a change made under the same
  // lock cannot be overwritten by an older copy.
  VaultLock lock;
  auto& store = app.credentials();
  auto loaded = load_account_vault(store, unix_now());
  auto resolved = resolve_active_account(loaded.vault, branch);
  // An unchanged vault is not written, which spares the storage a write at every poll.
  if (loaded.changed || resolved.changed) {
    if (auto saved = save_account_vault(store, loaded.vault); !saved) {
      persist_warning_log().warn(fmt::format(fmt::runtime(persist_warning), saved.error()));
    } else {
      persist_warning_log().clear();
    }
  }
  // Moving the vault keeps the order of its sessions, so the index found before the move still
  // fits.
  return {std::move(loaded.vault), resolved.index};
}

constexpr const char* kPersistMigrated = "auth: failed to persist migrated vault: {}";
constexpr const char* kPersistNormalized = "auth: failed to persist normalized vault: {}";

// Both parts must match: the same player id on another branch counts as a different account.
bool of(const StoredSession& s, const std::string& branch, std::int64_t player_id) {
  return s.branch == branch && s.player_id == player_id;
}

}  // namespace

const json::Record<AccountSummary>& AccountSummary::record() {
  static const json::Record<AccountSummary> r("AccountSummary",
                                              {
                                                  json::required("player_id", &AccountSummary::player_id),
                                                  json::field("nickname", &AccountSummary::nickname),
                                                  json::required("branch", &AccountSummary::branch),
                                                  json::required("expires_at", &AccountSummary::expires_at),
                                              });
  return r;
}

const json::Record<AccountListEntry>& AccountListEntry::record() {
  static const json::Record<AccountListEntry> r("AccountListEntry",
                                                {
                                                    json::required("player_id", &AccountListEntry::player_id),
                                                    json::field("nickname", &AccountListEntry::nickname),
                                                    json::required("branch", &AccountListEntry::branch),
                                                    json::required("expires_at", &AccountListEntry::expires_at),
                                                    json::required("active", &AccountListEntry::active),
                                                });
  return r;
}

AccountSummary account_summary(const StoredSession& s) { return {s.player_id, s.nickname, s.branch, s.expires_at}; }

std::optional<AccountSummary> current_session(desktop::App& app, Branch branch) {
  auto r = read_active(app, branch, kPersistMigrated);
  if (!r.active) return std::nullopt;
  return account_summary(r.vault.sessions[*r.active]);
}

// Every field is copied, since the loaded vault is destroyed on return.
std::optional<ActiveSession> chat_session(desktop::App& app, Branch branch) {
  auto r = read_active(app, branch, kPersistNormalized);
  if (!r.active) return std::nullopt;
  const auto& s = r.vault.sessions[*r.active];
  return ActiveSession{s.token, s.branch, s.nickname, s.player_id, s.expires_at};
}

std::optional<std::string> push_session(desktop::App& app, Branch branch) {
  auto r = read_active(app, branch, kPersistNormalized);
  if (!r.active) return std::nullopt;
  return r.vault.sessions[*r.active].token;
}

std::vector<AccountListEntry> list_accounts(desktop::App& app, Branch branch) {
  auto r = read_active(app, branch, kPersistNormalized);
  const std::string name(branch_name(branch));
  // Stays empty when the branch has no entry; then no account in the list is marked active.
  std::optional<std::int64_t> active;
  if (auto it = r.vault.active_by_branch.find(name); it != r.vault.active_by_branch.end()) active = it->second;
  std::vector<AccountListEntry> list;
  for (const auto& s : r.vault.sessions) {
    if (s.branch != name) continue;
    list.push_back({s.player_id, s.nickname, s.branch, s.expires_at, active && s.player_id == *active});
  }
  // The active flag outranks expiry: an active account expiring at 100 comes before others
  // expiring at 300 and 200, in that order.
  std::stable_sort(list.begin(), list.end(), [](const AccountListEntry& a, const AccountListEntry& b) {
    if (a.active != b.active) return a.active;
    return a.expires_at > b.expires_at;
  });
  return list;
}

// The account must already have a session on the branch; otherwise the call fails before anything
// is changed or saved.
Result<AccountSummary> switch_active_account(desktop::App& app, Branch branch, std::int64_t player_id) {
  VaultLock lock;
  auto& store = app.credentials();
  auto loaded = load_account_vault(store, unix_now());
  const std::string name(branch_name(branch));
  auto& sessions = loaded.vault.sessions;
  auto found = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return of(s, name, player_id); });
  if (found == sessions.end()) return fail(kAccountNotAvailable);
  // Only the map is touched here, so the iterator into the sessions remains valid for the summary
  // below.
  loaded.vault.active_by_branch[name] = player_id;
  if (auto saved = save_account_vault(store, loaded.vault); !saved) return fail(saved.error());
  log::get(log::kAuth)->info("auth: switched active account player_id={} branch={}", player_id, name);
  return account_summary(*found);
}

Result<std::optional<AccountSummary>> remove_account(desktop::App& app, Branch branch, std::int64_t player_id) {
  VaultLock lock;
  auto& store = app.credentials();
  auto loaded = load_account_vault(store, unix_now());
  auto& vault = loaded.vault;
  const std::string name(branch_name(branch));
  // Zero erased sessions means the account was unknown, and the stored vault is left as it was.
  if (std::erase_if(vault.sessions, [&](const auto& s) { return of(s, name, player_id); }) == 0) {
    return fail(kAccountNotAvailable);
  }
  // Removing an account other than the active one leaves the branch's choice alone; an entry
  // naming the removed player must go before resolving.
  if (auto it = vault.active_by_branch.find(name); it != vault.active_by_branch.end() && it->second == player_id) {
    vault.active_by_branch.erase(it);
  }
  // Resolved after the erase because erasing shifts positions; an index taken earlier could point
  // at another session or past the end.
  const auto resolved = resolve_active_account(vault, branch);
  std::optional<AccountSummary> now_active;
  if (resolved.index) now_active = account_summary(vault.sessions[*resolved.index]);
  // On failure the caller gets the error, not the new active account.
  if (auto saved = save_account_vault(store, vault); !saved) return fail(saved.error());
  log::get(log::kAuth)->info("auth: removed account player_id={} branch={}", player_id, name);
  return now_active;
}

// With nobody signed in this succeeds with an empty answer. The player id is handed on, not an
// index, because the removal loads the vault again.
Result<std::optional<AccountSummary>> logout_current(desktop::App& app, Branch branch) {
  auto active = current_session(app, branch);
  if (!active) return std::optional<AccountSummary>{};
  return remove_account(app, branch, active->player_id);
}

}  // namespace vl::auth
