// A signed-out player on a headless launcher: a temporary home, the real Secret Service of the
// test's keyring (tests/with-keyring) with no vault stored, and the dev backend answering
// sign-in and profiles as the chat base.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/vault.h"
#include "desktop/headless.h"
#include "support/auth_backend.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"

namespace vl::test {

struct AuthEnv {
  TempHome home;
  test::LauncherApp app;
  DevBackend api;
  AuthRoutes accounts{api};
  ScopedEnv chat_base{"VANTOREL_CHAT_API_BASE", api.base_url()};

  AuthEnv() {
    // Tests of one process share its keyring: every one starts with no vault.
    EXPECT_TRUE(store().remove(auth::kVaultService, auth::kVaultUser).ok());
    EXPECT_TRUE(store().remove(auth::kVaultService, auth::kVaultBackupUser).ok());
    accounts.add_default_accounts();
  }

  desktop::CredentialStore& store() { return app.credentials(); }

  // Stores a vault text (or any bytes) as the launcher would find it.
  void put_vault(const std::string& text) {
    auto r = store().write(auth::kVaultService, auth::kVaultUser, text);
    ASSERT_TRUE(r.ok()) << r.error().message;
  }
  // The stored vault text; none when missing, "<error: ...>" when it cannot be read.
  std::optional<std::string> stored(const char* user = auth::kVaultUser) {
    auto r = store().read(auth::kVaultService, user);
    if (r) return *r;
    if (r.error().missing()) return std::nullopt;
    return "<error: " + r.error().message + ">";
  }

  Result<Json> call(const std::string& cmd, Json args = Json::object()) { return dispatch(app, cmd, std::move(args)); }
  // The answer as compact JSON, or "error: <text>".
  std::string answer(const std::string& cmd, Json args = Json::object()) {
    auto r = call(cmd, std::move(args));
    return r ? json::write_compact(*r) : "error: " + r.error();
  }
  Result<Json> sign_in(const std::string& email, const std::string& password = "pw") {
    return call("player_login", {{"email", email}, {"password", password}});
  }
};

}  // namespace vl::test
