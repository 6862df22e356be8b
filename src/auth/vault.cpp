/*
 * Turns the one text in the secure storage into a repaired account vault and back again. A read
 * fetches the secret, rejects bytes that are not UTF-8, decodes the rest as a vault or else as a
 * single bare session, and then drops expired sessions and active entries left without one.
 * Loading does not write the repair back: it sets a changed flag, and saving is up to the caller.
 * The load and save functions take no lock themselves, so one VaultLock has to span the whole
 * sequence, or two writers could overwrite each other's accounts.
 */
#include "auth/vault.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>

#include "settings/data_dir.h"
#include "util/log.h"
#include "util/posix.h"

namespace vl::auth {

namespace {

using json::Ctx;
using json::Value;

// Decodes through 32 bits so that a number too large is reported instead of wrapped: the cast
// alone would turn 257 into 1, which passes for a valid version.
bool decode_version(const Value& v, std::uint8_t& out, Ctx& ctx) {
  std::uint32_t n = 0;
  if (!json::Codec<std::uint32_t>::decode(v, n, ctx)) return false;
  if (n > std::numeric_limits<std::uint8_t>::max()) {
    return ctx.error(fmt::format("invalid value: integer `{}`, expected u8", n), v.end);
  }
  out = static_cast<std::uint8_t>(n);
  return true;
}

// Branch name to player id; of a name given twice the later value wins.
bool decode_active(const Value& v, std::map<std::string, std::int64_t>& out, Ctx& ctx) {
  if (v.kind != Value::Kind::Object) return ctx.error(json::type_mismatch(v, "a map"), v.end);
  out.clear();
  for (const auto& m : v.members) {
    std::int64_t id = 0;
    if (!json::Codec<std::int64_t>::decode(m.value, id, ctx)) return false;
    out[m.key] = id;
  }
  return true;
}

Json encode_active(const std::map<std::string, std::int64_t>& active) {
  Json o = Json::object();
  for (const auto& [branch, id] : active) o[branch] = id;
  return o;
}

// Decoder messages may quote the value they stumbled on, which in the vault can be a token: the
// log keeps the kind of fault and its place, not what was quoted.
std::string without_quoted_text(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '"' || c == '\'') {
      // A quote with no partner further on is copied like any other character. With one, `string
      // "abc", expected` becomes `string "...", expected`.
      const auto close = message.find(c, i + 1);
      if (close != std::string_view::npos) {
        out += c;
        out += "...";
        out += c;
        // Leaves i on the closing quote; the loop's increment steps past it, so it is not taken
        // for an opening one.
        i = close;
        continue;
      }
    }
    out += c;
  }
  return out;
}

bool kept(const StoredSession& s, std::int64_t now) { return kept_at(s.expires_at, now); }

// The order matters: blank branches are filled in and expired sessions dropped before the active
// entries are checked against what remains. An entry prod -> 7 survives when player 7's session
// was stored with a blank branch, and goes when that session has expired.
bool normalise(StoredAccountVault& v, std::int64_t now) {
  bool changed = false;
  if (v.version != 1) {
    v.version = 1;
    changed = true;
  }
  for (auto& s : v.sessions) {
    if (s.branch.empty()) {
      s.branch = "prod";
      changed = true;
    }
  }
  const auto before = v.sessions.size();
  std::erase_if(v.sessions, [&](const StoredSession& s) { return !kept(s, now); });
  if (v.sessions.size() != before) changed = true;
  for (auto it = v.active_by_branch.begin(); it != v.active_by_branch.end();) {
    const bool named = std::any_of(v.sessions.begin(), v.sessions.end(), [&](const StoredSession& s) {
      return s.branch == it->first && s.player_id == it->second;
    });
    if (named) {
      ++it;
    } else {
      // erase returns the next entry, so the iterator is advanced by hand only when the entry
      // stays.
      it = v.active_by_branch.erase(it);
      changed = true;
    }
  }
  return changed;
}

std::filesystem::path lock_file_path() { return settings::launcher_dir() / ".account-vault.lock"; }

RepeatedWarning& load_warning() {
  static RepeatedWarning warning;
  return warning;
}

}  // namespace

bool kept_at(std::int64_t expires_at, std::int64_t now) {
  // now + 60 cannot overflow a clock that reads a real date; guard the arithmetic anyway.
  if (now > std::numeric_limits<std::int64_t>::max() - kExpiryMarginSeconds) return false;
  // Strictly greater: at now = 1000 a session expiring at 1060 is dropped and one expiring at 1061
  // is kept.
  return expires_at > now + kExpiryMarginSeconds;
}

void RepeatedWarning::warn(const std::string& text) {
  std::lock_guard lk(mu_);
  // last_ is empty at first and after clear(), and an empty optional equals no string, so the next
  // text is written whatever it says.
  if (last_ == text) return;
  last_ = text;
  log::get(log::kAuth)->warn("{}", text);
}

void RepeatedWarning::clear() {
  std::lock_guard lk(mu_);
  last_.reset();
}

const json::Record<StoredSession>& StoredSession::record() {
  static const json::Record<StoredSession> r("StoredSession",
                                             {
                                                 json::required("token", &StoredSession::token),
                                                 json::field("game_session_token", &StoredSession::game_session_token),
                                                 json::required("player_id", &StoredSession::player_id),
                                                 json::field("nickname", &StoredSession::nickname),
                                                 json::field("branch", &StoredSession::branch),
                                                 json::required("expires_at", &StoredSession::expires_at),
                                             });
  return r;
}

// The required version tells the two stored formats apart: a bare session has no such key, so it
// fails here and decode_account_vault goes on to try it as a StoredSession.
const json::Record<StoredAccountVault>& StoredAccountVault::record() {
  static const json::Record<StoredAccountVault> r(
      "StoredAccountVault",
      {
          json::Field<StoredAccountVault>{
              "version", json::Presence::Required,
              [](const Value& v, StoredAccountVault& o, Ctx& ctx) { return decode_version(v, o.version, ctx); },
              [](const StoredAccountVault& o) { return Json(static_cast<unsigned>(o.version)); }},
          json::Field<StoredAccountVault>{
              "active_by_branch", json::Presence::Default,
              [](const Value& v, StoredAccountVault& o, Ctx& ctx) { return decode_active(v, o.active_by_branch, ctx); },
              [](const StoredAccountVault& o) { return encode_active(o.active_by_branch); }},
          json::field("sessions", &StoredAccountVault::sessions),
      });
  return r;
}

std::mutex& account_vault_lock() {
  static std::mutex mu;
  return mu;
}

// The mutex is not recursive: a thread that already holds a VaultLock must not construct a second
// one.
VaultLock::VaultLock() : process_(account_vault_lock()) {
  std::error_code ec;
  const auto path = lock_file_path();
  // An error here is not checked, since it shows up as the open below failing.
  std::filesystem::create_directories(path.parent_path(), ec);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  if (posix::lock_file(fd_, posix::LockWait::UntilFree) != 0) {
    ::close(fd_);
    // Marks the descriptor as gone, so the destructor does not close a number that may by then
    // belong to another file.
    fd_ = -1;
  }
}

// The body runs before the members are destroyed, so the file lock is released before the process
// mutex. The lock file itself stays: if it were deleted, another process could lock a new file of
// the same name while the old one is still held.
VaultLock::~VaultLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the file lock
}

std::int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Result<LoadedVault, VaultReadError> decode_account_vault(std::string_view text, std::int64_t now) {
  if (auto vault = json::decode<StoredAccountVault>(text)) {
    LoadedVault loaded{std::move(vault).value(), false};
    loaded.changed = normalise(loaded.vault, now);
    return loaded;
  }
  auto legacy = json::decode<StoredSession>(text);
  // When neither format fits, the message kept is the one from the session attempt, the last one
  // made.
  if (!legacy) {
    return fail(
        VaultReadError{VaultReadError::Kind::Undecodable, without_quoted_text(legacy.error()), std::string(text)});
  }
  LoadedVault loaded;
  loaded.changed = true;  // the migrated vault replaces the legacy text at the next save
  StoredSession session = std::move(legacy).value();
  // Filled in before the branch is used as a key below, so that the active entry and the session
  // carry the same name.
  if (session.branch.empty()) session.branch = "prod";
  // An expired legacy session gives an empty vault that still counts as changed.
  if (kept(session, now)) {
    loaded.vault.active_by_branch[session.branch] = session.player_id;
    loaded.vault.sessions.push_back(std::move(session));
  }
  return loaded;
}

Result<LoadedVault, VaultReadError> read_account_vault(desktop::CredentialStore& store, std::int64_t now) {
  auto text = store.read(kVaultService, kVaultUser);
  if (!text) {
    // No entry is the normal state before the first sign-in, so it is a success with nothing to
    // repair.
    if (text.error().missing()) return LoadedVault{};
    return fail(VaultReadError{VaultReadError::Kind::Store, text.error().message, {}, text.error().kind});
  }
  if (!json::utf8_valid(*text)) {
    return fail(
        VaultReadError{VaultReadError::Kind::NotText, "the stored secret is not UTF-8 text", std::move(text).value()});
  }
  return decode_account_vault(*text, now);
}

LoadedVault load_account_vault(desktop::CredentialStore& store, std::int64_t now) {
  auto loaded = read_account_vault(store, now);
  if (loaded) {
    load_warning().clear();
    return std::move(loaded).value();
  }
  const auto& e = loaded.error();
  if (e.kind == VaultReadError::Kind::Store && e.store_kind == desktop::CredentialError::Kind::Unavailable) {
    load_warning().warn(fmt::format("auth: keychain entry failed: {}", e.message));
  } else if (e.kind != VaultReadError::Kind::Undecodable) {
    load_warning().warn(fmt::format("auth: keychain read failed: {}", e.message));
  } else {
    load_warning().warn(fmt::format("auth: invalid keychain vault: {}", e.message));
  }
  // changed stays false here, so a caller that saves only after a change leaves the unreadable
  // secret in place. refresh_player_profiles relies on this: with no sessions it replaces nothing
  // and does not save.
  return LoadedVault{};
}

std::string encode_account_vault(const StoredAccountVault& vault) { return json::write_compact(json::encode(vault)); }

Status save_account_vault(desktop::CredentialStore& store, const StoredAccountVault& vault) {
  const std::string text = encode_account_vault(vault);
  // Checked on the encoded bytes before the write, so a vault over the limit leaves the stored one
  // untouched; exactly 2400 bytes still pass.
  if (text.size() > kVaultMaxBytes) return fail(kVaultTooLarge);
  auto written = store.write(kVaultService, kVaultUser, text);
  if (!written) return fail(kStoreUnavailable + written.error().message);
  return {};
}

// The index returned is a position in sessions and holds only until that list is changed.
Resolved resolve_active_account(StoredAccountVault& vault, Branch branch) {
  const std::string name(branch_name(branch));
  auto& sessions = vault.sessions;
  if (auto it = vault.active_by_branch.find(name); it != vault.active_by_branch.end()) {
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      // Both are compared because one player id may have sessions on several branches. A recorded
      // id that matches none falls through to the choice below.
      if (sessions[i].branch == name && sessions[i].player_id == it->second) return {i, false};
    }
  }
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].branch != name) continue;
    // With expiries 500, 900 and 900, >= moves the choice on to the third session, where > would
    // stay at the second.
    if (!best || sessions[i].expires_at >= sessions[*best].expires_at) best = i;
  }
  if (best) {
    vault.active_by_branch[name] = sessions[*best].player_id;
    return {best, true};
  }
  // erase gives the number of entries removed, so a branch that had no entry reports no change.
  return {std::nullopt, vault.active_by_branch.erase(name) > 0};
}

}  // namespace vl::auth
