/*
 * Registers two handlers on the dev backend that answer from a table of scripted accounts. A
 * sign-in checks the branch token, then the credentials, and issues a token tied to the player and
 * branch; a profile request resolves that token back to them. The handlers and AuthRoutes share
 * one State, whose mutex guards all of its tables, so accounts and nicknames can change while
 * requests run.
 */
#include "auth_backend.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace vl::test {

struct AuthRoutes::State {
  std::mutex mu;
  std::vector<ScriptedAccount> accounts;
  // Kept apart from the accounts, so a changed profile nickname leaves the sign-in answer as
  // scripted.
  std::map<std::int64_t, std::optional<std::string>> profile_nicknames;
  struct Issued {
    std::int64_t player_id;
    std::string branch;
  };
  // Tokens are not removed: an earlier one still works after the player signs in again, and expiry
  // is only reported, not enforced.
  std::map<std::string, Issued> tokens;
  std::map<std::int64_t, std::string> last_token;
  std::uint64_t next = 1;
};

namespace {
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Reply sign_in(AuthRoutes::State& st, const RecordedRequest& r);
Reply profile(AuthRoutes::State& st, const RecordedRequest& r);
}  // namespace

AuthRoutes::AuthRoutes(DevBackend& api) : state_(std::make_shared<State>()) {
  // The handlers hold their own reference, so the state lives as long as they do, even after this
  // object is gone.
  auto st = state_;
  api.route("POST", kLoginPath, [st](const RecordedRequest& r) { return sign_in(*st, r); });
  api.route("GET", kProfilePath, [st](const RecordedRequest& r) { return profile(*st, r); });
}

void AuthRoutes::add_account(ScriptedAccount account) {
  std::lock_guard lock(state_->mu);
  // Must come before the push_back, which moves the account and its nickname away.
  state_->profile_nicknames[account.player_id] = account.nickname;
  state_->accounts.push_back(std::move(account));
}

void AuthRoutes::add_default_accounts() {
  add_account({"a@b.c", "pw", 1001, "Aster", 0});
  add_account({"b@b.c", "pw", 1002, std::nullopt, 0});
}

void AuthRoutes::set_profile_nickname(std::int64_t player_id, std::optional<std::string> nickname) {
  std::lock_guard lock(state_->mu);
  state_->profile_nicknames[player_id] = std::move(nickname);
}

std::string AuthRoutes::token_of(std::int64_t player_id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->last_token.find(player_id);
  return it == state_->last_token.end() ? std::string() : it->second;
}

namespace {

Reply sign_in(AuthRoutes::State& st, const RecordedRequest& r) {
  const auto body = r.json();
  if (!body.is_object() || !body.contains("email") || !body.contains("password") || !body.contains("branch")) {
    return Reply::json({{"error", "bad request"}}, 400);
  }
  const std::string branch = body.value("branch", "");
  const auto expected = DevBackend::branch_token(branch);
  // A branch with no expected token skips the check. A missing header compares unequal and gives
  // 403, even when the credentials are wrong too.
  if (!expected.empty() && r.header("x-vantorel-branch-token") != expected) {
    return Reply::json({{"error", "branch token rejected"}}, 403);
  }
  std::lock_guard lock(st.mu);
  for (const auto& a : st.accounts) {
    if (a.email != body.value("email", "") || a.password != body.value("password", "")) continue;
    // The counter is shared by all players and makes each token new: 1001 signing in first gets
    // "dev-token-1001-1", then 1002 gets "dev-token-1002-2".
    const std::string token = "dev-token-" + std::to_string(a.player_id) + "-" + std::to_string(st.next++);
    st.tokens[token] = {a.player_id, branch};
    st.last_token[a.player_id] = token;
    return Reply::json({{"token", token},
                        {"expires_at", a.expires_at != 0 ? a.expires_at : now_seconds() + 3600},
                        {"player_id", a.player_id},
                        {"nickname", a.nickname ? nlohmann::json(*a.nickname) : nlohmann::json(nullptr)},
                        {"game_session_token", "game-" + token},
                        {"branch", branch}});
  }
  return Reply::json({{"error", "invalid credentials"}}, 401);
}

Reply profile(AuthRoutes::State& st, const RecordedRequest& r) {
  const auto auth = r.header("authorization").value_or("");
  const std::string prefix = "Bearer ";
  std::lock_guard lock(st.mu);
  // The rfind at position 0 is a prefix test. A missing header or another scheme ends up like an
  // unknown token, in the 401 below.
  auto it = auth.rfind(prefix, 0) == 0 ? st.tokens.find(auth.substr(prefix.size())) : st.tokens.end();
  if (it == st.tokens.end()) return Reply::json({{"error", "unauthorized"}}, 401);
  const auto& nickname = st.profile_nicknames[it->second.player_id];
  return Reply::json({{"player_id", it->second.player_id},
                      {"branch", it->second.branch},
                      {"nickname", nickname ? nlohmann::json(*nickname) : nlohmann::json(nullptr)}});
}

}  // namespace

}  // namespace vl::test
