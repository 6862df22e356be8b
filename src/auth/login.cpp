#include "auth/login.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "auth/api.h"
#include "desktop/app.h"
#include "net/http.h"
#include "settings/settings.h"
#include "util/log.h"
#include "util/log_text.h"
#include "util/page_ids.h"

namespace vl::auth {

namespace {

// "HTTP status client error (403 Forbidden) for url (...)": the reason the server sent, else
// the standard one, else "<unknown status code>".
std::string status_text(const net::Response& answer, const std::string& url) {
  std::string reason = answer.reason;
  if (reason.empty()) reason = std::string(net::standard_reason(answer.status));
  if (reason.empty()) reason = "<unknown status code>";
  const char* which = answer.status >= 500 && answer.status <= 599   ? "server error"
                      : answer.status >= 400 && answer.status <= 499 ? "client error"
                                                                     : "unexpected";
  return fmt::format("HTTP status {} ({:03} {}) for url ({})", which, answer.status, reason,
                     net::url_without_query(url));
}

std::string login_body(Branch branch, const std::string& email, const std::string& password) {
  Json body = Json::object();
  body["branch"] = std::string(branch_name(branch));
  body["email"] = email;
  body["password"] = password;
  return json::write_compact(body);
}

// The session that goes into the vault, and what the page is answered.
StoredSession session_from(const LoginResponse& answer, Branch branch) {
  StoredSession s;
  s.token = answer.token;
  s.game_session_token = answer.game_session_token;
  s.player_id = answer.player_id;
  s.nickname = nickname_rule(answer.nickname);
  s.branch = std::string(branch_name(branch));
  s.expires_at = answer.expires_at;
  return s;
}

// The vault a sign-in adds to: what is stored, the empty vault when nothing is, and a refusal when
// the store cannot be read. A text that reads as no vault at all is kept aside first.
Result<StoredAccountVault> vault_for_writer(desktop::CredentialStore& store, std::int64_t now) {
  auto read = read_account_vault(store, now);
  if (read) return std::move(read->vault);
  const auto& e = read.error();
  if (e.kind == VaultReadError::Kind::Store) return fail(kStoreUnavailable + e.message);
  auto kept = store.write(kVaultService, kVaultBackupUser, e.stored_text);
  if (!kept) return fail(kStoreUnavailable + kept.error().message);
  log::get(log::kAuth)->warn("auth: stored vault unusable ({}); kept aside as {}", e.message, kVaultBackupUser);
  return StoredAccountVault{};
}

void evict_one_of_three(StoredAccountVault& vault) {
  auto& sessions = vault.sessions;
  if (sessions.size() <= 2) return;
  auto oldest = sessions.begin();
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    if (it->expires_at < oldest->expires_at) oldest = it;
  }
  if (auto a = vault.active_by_branch.find(oldest->branch);
      a != vault.active_by_branch.end() && a->second == oldest->player_id) {
    vault.active_by_branch.erase(a);
  }
  sessions.erase(oldest);
}

Branch settings_branch() { return effective_branch(settings::load_settings()); }

// Why an answer cannot become a stored account, if it cannot: a token that would break every
// request header it goes into, an id the page would round, a session that has run out already
// (the store step checks the expiry again, with its own clock reading, under the vault lock).
std::optional<std::string> refusal_of(const LoginResponse& answer) {
  const bool control = std::any_of(answer.token.begin(), answer.token.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
  if (control) return kUnusableToken;
  if (!page_safe_id(answer.player_id)) return kUnsafePlayerId;
  if (!kept_at(answer.expires_at, unix_now())) return kExpiredSignIn;
  return std::nullopt;
}

}  // namespace

const json::Record<LoginResponse>& LoginResponse::record() {
  static const json::Record<LoginResponse> r("LoginResponse",
                                             {
                                                 json::required("token", &LoginResponse::token),
                                                 json::required("expires_at", &LoginResponse::expires_at),
                                                 json::required("player_id", &LoginResponse::player_id),
                                                 json::field("nickname", &LoginResponse::nickname),
                                                 json::field("game_session_token", &LoginResponse::game_session_token),
                                                 json::field("branch", &LoginResponse::branch),
                                             });
  return r;
}

const json::Record<ProfileResponse>& ProfileResponse::record() {
  static const json::Record<ProfileResponse> r("ProfileResponse",
                                               {
                                                   json::required("player_id", &ProfileResponse::player_id),
                                                   json::required("branch", &ProfileResponse::branch),
                                                   json::field("nickname", &ProfileResponse::nickname),
                                               });
  return r;
}

std::optional<std::string> nickname_rule(const std::optional<std::string>& nickname) {
  if (!nickname) return std::nullopt;
  const auto trimmed = trim_white_space(*nickname);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Status store_signed_in_session(desktop::CredentialStore& store, Branch branch, StoredSession session) {
  VaultLock lock;
  const std::int64_t now = unix_now();
  // A session the vault would drop at once is no sign-in: refused before anything is evicted.
  if (!kept_at(session.expires_at, now)) return fail(kExpiredSignIn);
  auto vault = vault_for_writer(store, now);
  if (!vault) return fail(vault.error());
  const std::string name(branch_name(branch));
  std::erase_if(vault->sessions,
                [&](const StoredSession& s) { return s.branch == name && s.player_id == session.player_id; });
  evict_one_of_three(*vault);
  vault->active_by_branch[name] = session.player_id;
  vault->sessions.push_back(std::move(session));
  return save_account_vault(store, *vault);
}

Result<AccountSummary> player_login(desktop::App& app, const std::string& email, const std::string& password) {
  const Branch branch = settings_branch();
  if (branch == Branch::PublicTest) return fail(kPublicTestRefused);

  net::Request request;
  request.method = "POST";
  request.url = chat_api_url("/api/player/login");
  request.headers.emplace_back("Content-Type", "application/json");
  add_branch_header(request.headers, branch);
  request.body = login_body(branch, email, password);
  request.total_timeout = kLoginTimeout;
  // The body holds the password, which a 307 or 308 would otherwise carry to whatever host the
  // answer names: the sign-in follows redirects only within the origin of its address.
  request.redirect_policy = net::RedirectPolicy::SameOrigin;
  auto answer = net::fetch(request);
  if (!answer) return fail(answer.error().message);

  const long status = answer->status;
  if (status == 401) return fail(kInvalidCredentials);
  // Only a 2xx is a sign-in: a redirect left unfollowed or an odd status is no account.
  if (!answer->success()) return fail(status_text(*answer, chat_api_url("/api/player/login")));
  auto decoded = json::decode<LoginResponse>(answer->body);
  if (!decoded) return fail(kUndecodableBody);

  const std::string name(branch_name(branch));
  if (decoded->branch && *decoded->branch != name) {
    log::get(log::kAuth)->warn("auth: backend echoed branch {} but requested {}", log_cut(*decoded->branch), name);
  }
  if (auto refused = refusal_of(*decoded)) return fail(*refused);
  StoredSession session = session_from(*decoded, branch);
  const AccountSummary summary = account_summary(session);
  // Whatever the player is asked (to unlock the keyring, or to give a new default keyring a
  // password) is asked now, before the vault lock is taken: every other account operation goes
  // on meanwhile, and inside the lock nothing prompts.
  if (auto ready = app.credentials().prepare_write(kVaultService, kVaultUser); !ready) {
    return fail(kStoreUnavailable + ready.error().message);
  }
  if (auto stored = store_signed_in_session(app.credentials(), branch, std::move(session)); !stored) {
    return fail(stored.error());
  }
  log::get(log::kAuth)->info("auth: logged in player_id={} branch={}", summary.player_id, name);
  return summary;
}

Result<std::vector<AccountListEntry>> refresh_player_profiles(desktop::App& app) {
  const Branch branch = settings_branch();
  const std::string name(branch_name(branch));
  auto& store = app.credentials();

  std::vector<std::pair<std::int64_t, std::string>> accounts;  // player id, token
  {
    VaultLock lock;
    auto loaded = load_account_vault(store, unix_now());
    for (const auto& s : loaded.vault.sessions) {
      if (s.branch == name) accounts.emplace_back(s.player_id, s.token);
    }
  }
  if (accounts.empty()) return list_accounts(app, branch);

  const std::string url = chat_api_url("/api/launcher-profile");
  std::map<std::int64_t, std::string> nicknames;
  for (const auto& [player_id, token] : accounts) {
    net::Request request;
    request.url = url;
    request.headers.emplace_back("Authorization", "Bearer " + token);
    add_branch_header(request.headers, branch);
    request.total_timeout = kProfileTimeout;
    request.redirect_policy = net::RedirectPolicy::NoDowngrade;
    auto answer = net::fetch(request);
    if (!answer || !answer->success()) continue;
    auto profile = json::decode<ProfileResponse>(answer->body);
    if (!profile || profile->player_id != player_id || profile->branch != name) continue;
    if (auto nickname = nickname_rule(profile->nickname)) nicknames[player_id] = std::move(*nickname);
  }

  if (!nicknames.empty()) {
    VaultLock lock;
    auto loaded = load_account_vault(store, unix_now());
    bool replaced = false;
    for (auto& s : loaded.vault.sessions) {
      if (s.branch != name) continue;
      auto it = nicknames.find(s.player_id);
      if (it == nicknames.end() || s.nickname == it->second) continue;
      s.nickname = it->second;
      replaced = true;
    }
    if (replaced) {
      if (auto saved = save_account_vault(store, loaded.vault); !saved) return fail(saved.error());
    }
  }
  return list_accounts(app, branch);
}

}  // namespace vl::auth
