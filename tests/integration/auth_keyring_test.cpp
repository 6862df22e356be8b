// The account vault on keyrings in the states a desktop meets them in: a Secret Service that
// takes calls and never answers, none on the bus at all, a real gnome-keyring without a default
// keyring, and a locked one whose prompt the player leaves open. Each test has a session bus of
// its own (support/keyring.h), with a real gnome-keyring where it has one; gnome-keyring asks its
// questions through gcr's system prompter, whose answers the test gives as the player would.
#include <gtest/gtest.h>

#include <future>

#include "auth/accounts.h"
#include "auth/vault.h"
#include "desktop/gtk/secret/libsecret_store.h"
#include "support/auth_backend.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/keyring.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"

using namespace vl;
using namespace std::chrono_literals;
using test::KeyringDaemon;
using test::LogCapture;

namespace {

constexpr const char* kAuthTarget = "vantorel_launcher_lib::auth";
// Far below the D-Bus time-out (25 s) that a call to a silent service would otherwise wait, and
// generous for a busy machine: an account command that has not answered by then waits on the
// keyring.
constexpr auto kAnswered = 20s;

// A signed-out player on a headless launcher whose session bus is a private one.
struct KeyringEnv {
  test::PrivateBus bus;
  bool on_bus = (bus.use_as_session_bus(), true);  // before anything opens a session bus
  test::TempHome home;
  test::LauncherApp app;
  test::DevBackend api;
  test::AuthRoutes accounts{api};
  test::ScopedEnv chat_base{"VANTOREL_CHAT_API_BASE", api.base_url()};

  KeyringEnv() { accounts.add_default_accounts(); }

  // The store of the launcher's window, which may ask the player.
  void with_prompts() { app.set_credentials(desktop::gtk::secret::make_secret_service_store(true)); }

  std::string answer(const std::string& cmd, Json args = Json::object(), std::chrono::seconds cap = 60s) {
    auto r = test::dispatch(app, cmd, std::move(args), cap);
    return r ? json::write_compact(*r) : "error: " + r.error();
  }
  std::string sign_in(const std::string& email, std::chrono::seconds cap = 60s) {
    return answer("player_login", {{"email", email}, {"password", "pw"}}, cap);
  }
};

std::vector<std::string> auth_warnings() {
  std::vector<std::string> out;
  for (const auto& r : LogCapture::get().records()) {
    if (r.target == kAuthTarget && r.level == spdlog::level::warn) out.push_back(r.message);
  }
  return out;
}

struct AccountCall {
  const char* cmd;
  Json args;
  const char* answer;
};

// The five account commands on a vault the launcher cannot read, and what each answers then.
const std::vector<AccountCall>& unreadable_vault_calls() {
  static const std::vector<AccountCall> calls = {
      {"get_player_session", Json::object(), "null"},
      {"list_player_accounts", Json::object(), "[]"},
      {"player_logout", Json::object(), "null"},
      {"switch_player_account", {{"playerId", 1001}}, "error: account is not available for this branch"},
      {"remove_player_account", {{"playerId", 1001}}, "error: account is not available for this branch"},
  };
  return calls;
}

}  // namespace

// A daemon that owns the Secret Service's name and never answers (a stale daemon of an earlier
// session): every account command answers without waiting for the D-Bus time-out, a sign-in says
// why nothing was kept, and the lasting fault is logged once.
TEST(KeyringStates, ASilentSecretServiceHoldsUpNoAccountCommand) {
  KeyringEnv env;
  test::SilentService silent(env.bus.address(), "org.freedesktop.secrets");
  ASSERT_TRUE(silent.owns_name());
  LogCapture::get().clear();
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : unreadable_vault_calls()) {
      SCOPED_TRACE(c.cmd);
      EXPECT_EQ(env.answer(c.cmd, c.args, kAnswered), c.answer);
    }
    EXPECT_EQ(env.sign_in("a@b.c", kAnswered), "error: secure storage unavailable: the secret service does not answer");
  }
  EXPECT_GT(silent.calls(), 0) << "the launcher never asked the service";
  EXPECT_EQ(auth_warnings(),
            std::vector<std::string>{"auth: keychain entry failed: the secret service does not answer"});
}

// The chat poller reads the vault on every 5-second pass; with no Secret Service on the bus for
// 5 minutes (60 passes) the warning is written once. A new cause (a locked keyring) is written
// once too, and after the vault was read again a fault that comes back is written again.
TEST(KeyringStates, ALastingFaultIsLoggedWhenItsCauseChanges) {
  KeyringEnv env;
  auto five_minutes_of_passes = [&] {
    for (int pass = 0; pass < 60; ++pass) EXPECT_FALSE(auth::chat_session(env.app, Branch::Prod));
  };
  LogCapture::get().clear();
  five_minutes_of_passes();
  const auto none = auth_warnings();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].rfind("auth: keychain entry failed: secret service unavailable: ", 0), 0u) << none[0];

  KeyringDaemon daemon(env.bus.address(), KeyringDaemon::Keyrings::UnlockedLogin);
  ASSERT_EQ(daemon.failure(), "");
  const std::string signed_in = env.sign_in("a@b.c");
  ASSERT_EQ(signed_in.rfind(R"({"player_id":1001,)", 0), 0u) << signed_in;
  const std::string locked = "auth: keychain read failed: the keyring that holds the entry is locked";
  for (int episode = 0; episode < 2; ++episode) {
    SCOPED_TRACE(episode);
    ASSERT_EQ(test::lock_default_keyring(), "");
    LogCapture::get().clear();
    five_minutes_of_passes();
    EXPECT_EQ(auth_warnings(), std::vector<std::string>{locked});
    ASSERT_EQ(test::unlock_default_keyring(), "");
    EXPECT_TRUE(auth::chat_session(env.app, Branch::Prod));
  }
}

// A gnome-keyring with no keyring at all (an empty keyrings folder, no login module): readers
// show no account and ask nothing; a sign-in has the service make the default keyring, asking
// the player for its password, and keeps the account in it.
TEST(KeyringStates, ASignInMakesTheMissingDefaultKeyring) {
  KeyringEnv env;
  test::KeyringPrompter player;
  ASSERT_FALSE(player.bus_name().empty());
  KeyringDaemon daemon(env.bus.address(), KeyringDaemon::Keyrings::None, player.bus_name());
  ASSERT_EQ(daemon.failure(), "");
  env.with_prompts();
  ASSERT_EQ(test::default_alias_target(), "/");

  player.answer_next_with("a new keyring password");
  for (const auto& c : unreadable_vault_calls()) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(env.answer(c.cmd, c.args), c.answer);
  }
  EXPECT_TRUE(player.expecting()) << "a reader asked the player something";

  const std::string signed_in = env.sign_in("a@b.c");
  EXPECT_EQ(signed_in.rfind(R"({"player_id":1001,"nickname":"Aster")", 0), 0u) << signed_in;
  EXPECT_FALSE(player.expecting()) << "the player was never asked for the new keyring's password";
  EXPECT_NE(test::default_alias_target(), "/");
  EXPECT_TRUE(std::filesystem::exists(daemon.keyrings_dir() / "default")) << "the default alias is not kept on disk";
  const std::string listed = env.answer("list_player_accounts");
  EXPECT_EQ(listed.rfind(R"([{"player_id":1001,)", 0), 0u) << listed;
  // A second account goes into the same keyring without another question.
  EXPECT_EQ(env.sign_in("b@b.c").rfind(R"({"player_id":1002,)", 0), 0u);
  EXPECT_NE(env.answer("list_player_accounts").find(R"("player_id":1001)"), std::string::npos);
}

// A locked keyring on a sign-in: the player is asked to unlock it, and while the prompt stays
// open every account command answers (the vault lock is not held while the player is asked).
// When the prompt goes away unanswered the sign-in fails with the secure-storage text, and the
// stored accounts are all there once the keyring is unlocked.
TEST(KeyringStates, ALockedKeyringWithItsPromptLeftOpen) {
  KeyringEnv env;
  test::KeyringPrompter player;
  KeyringDaemon daemon(env.bus.address(), KeyringDaemon::Keyrings::UnlockedLogin, player.bus_name());
  ASSERT_EQ(daemon.failure(), "");
  env.with_prompts();
  const std::string first = env.sign_in("a@b.c");
  ASSERT_EQ(first.rfind(R"({"player_id":1001,)", 0), 0u) << first;
  ASSERT_FALSE(player.expecting());

  ASSERT_EQ(test::lock_default_keyring(), "");
  player.answer_after(3600 * 1000);
  player.cancel_next();
  auto second = std::async(std::launch::async, [&] { return env.sign_in("b@b.c", 120s); });
  for (auto until = std::chrono::steady_clock::now() + 60s; !player.prompting();) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the sign-in never asked to unlock the keyring";
    std::this_thread::sleep_for(20ms);
  }
  for (const auto& c : unreadable_vault_calls()) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(env.answer(c.cmd, c.args, kAnswered), c.answer);
  }
  EXPECT_TRUE(player.prompting());

  player.leave();
  EXPECT_EQ(second.get(), "error: secure storage unavailable: the default keyring is locked");
  ASSERT_EQ(test::unlock_default_keyring(), "");
  const std::string listed = env.answer("list_player_accounts");
  EXPECT_EQ(listed.rfind(R"([{"player_id":1001,)", 0), 0u) << listed;
  EXPECT_EQ(listed.find("1002"), std::string::npos) << listed;
}
