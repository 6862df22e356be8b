// Sign-in and profiles of the dev backend: "/api/player/login" (POST) and
// "/api/launcher-profile" (GET) answering for scripted accounts.
//
// Sign-in: the JSON body's email and password must match a scripted account (else 401); on test
// and dev the branch token header must be the build's (else 403). The answer carries a fresh
// token, the account's player id, nickname and expiry, and the requested branch. Profiles: the
// bearer token must be one the sign-in handed out (else 401); the answer is that account's
// current profile nickname and the branch the token was issued for.
//
// Thread-safety: every member may be called from any thread while the server runs.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dev_backend.h"

namespace vl::test {

inline constexpr const char* kLoginPath = "/api/player/login";
inline constexpr const char* kProfilePath = "/api/launcher-profile";

struct ScriptedAccount {
  std::string email;
  std::string password;
  std::int64_t player_id = 0;
  std::optional<std::string> nickname;  // as the sign-in answers it
  std::int64_t expires_at = 0;          // 0: one hour from the sign-in
};

class AuthRoutes {
 public:
  explicit AuthRoutes(DevBackend& api);

  void add_account(ScriptedAccount account);
  // The two accounts of the dev server: "a@b.c" / "pw" (player 1001, "Aster") and
  // "b@b.c" / "pw" (player 1002, no nickname).
  void add_default_accounts();
  // What the profile request answers as the player's nickname from now on (null when none).
  void set_profile_nickname(std::int64_t player_id, std::optional<std::string> nickname);
  // The last token handed out to the player; empty when none.
  std::string token_of(std::int64_t player_id) const;

  struct State;  // the scripted accounts and the tokens handed out

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vl::test
