// The account vault in the real Secret Service and the five account commands: the list's order,
// the active choice, switch, remove and log out, the size limit, and what the launcher does when
// the vault is missing, locked, unreadable or not a vault; then through the command-line runner:
// a restart, two processes signing in at once, and no session bus at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "auth/accounts.h"
#include "auth/commands.h"
#include "auth/vault.h"
#include "commands/table.h"
#include "shell/command_list.h"
#include "support/auth_env.h"
#include "support/keyring.h"
#include "telemetry/telemetry.h"

using namespace vl;
using namespace vl::auth;
using test::AuthEnv;
using test::LogCapture;

namespace {

constexpr const char* kAuthTarget = "vantorel_launcher_lib::auth";

std::string session(std::string_view token, std::int64_t id, std::string_view branch, std::int64_t expires_at,
                    std::string_view nickname = "") {
  return fmt::format(
      R"({{"token":"{}","game_session_token":null,"player_id":{},"nickname":{},"branch":"{}","expires_at":{}}})", token,
      id, nickname.empty() ? "null" : fmt::format("\"{}\"", nickname), branch, expires_at);
}

std::string vault(const std::string& active, const std::vector<std::string>& sessions) {
  std::string list;
  for (const auto& s : sessions) list += (list.empty() ? "" : ",") + s;
  return R"({"version":1,"active_by_branch":{)" + active + R"(},"sessions":[)" + list + "]}";
}

std::vector<std::int64_t> ids_of(const Json& list) {
  std::vector<std::int64_t> ids;
  for (const auto& e : list) ids.push_back(e["player_id"].get<std::int64_t>());
  return ids;
}

std::vector<test::LogRecord> auth_warnings() {
  std::vector<test::LogRecord> out;
  for (const auto& r : LogCapture::get().records()) {
    if (r.target == kAuthTarget && r.level == spdlog::level::warn) out.push_back(r);
  }
  return out;
}

const std::int64_t kHour = 3600;

}  // namespace

TEST(AccountCommands, AreInTheTableWithHowTheyRun) {
  const auto& table = shell::launcher_commands();
  struct Case {
    const char* name;
    Runs runs;
  } cases[] = {{"player_logout", Runs::Task},          {"get_player_session", Runs::Task},
               {"list_player_accounts", Runs::Task},   {"remove_player_account", Runs::Task},
               {"switch_player_account", Runs::Task},  {"player_login", Runs::Task},
               {"refresh_player_profiles", Runs::Task}};
  for (const auto& c : cases) {
    const Command* found = table.find(c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->runs, c.runs) << c.name;
  }
}

TEST(AccountCommands, ListOrder) {
  AuthEnv env;
  const auto now = unix_now();
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::int64_t> listed;
    std::vector<bool> active;
  } cases[] = {
      {"active first, then latest expiry",
       vault(R"("prod":1)", {session("a", 1, "prod", now + kHour), session("b", 2, "prod", now + 3 * kHour),
                             session("c", 3, "prod", now + 2 * kHour), session("d", 4, "dev", now + 9 * kHour)}),
       {1, 2, 3},
       {true, false, false}},
      {"equal expiry keeps stored order",
       vault(R"("prod":1)", {session("a", 1, "prod", now + kHour), session("c", 3, "prod", now + 2 * kHour),
                             session("b", 2, "prod", now + 2 * kHour)}),
       {1, 3, 2},
       {true, false, false}},
      {"the active account held twice is listed twice",
       vault(R"("prod":1)", {session("a", 1, "prod", now + kHour), session("a2", 1, "prod", now + 2 * kHour)}),
       {1, 1},
       {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.put_vault(c.stored);
    auto list = env.call("list_player_accounts");
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(ids_of(*list), c.listed);
    for (std::size_t i = 0; i < c.active.size() && i < list->size(); ++i) {
      EXPECT_EQ((*list)[i]["active"].get<bool>(), c.active[i]);
    }
  }
  // Every entry carries the summary's keys in their order, then active.
  std::vector<std::string> keys;
  const auto last = env.call("list_player_accounts");
  for (const auto& [k, _] : last->at(0).items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"player_id", "nickname", "branch", "expires_at", "active"}));
}

// With no recorded choice the account that expires last becomes active, and that choice is
// written once.
TEST(AccountCommands, FirstReaderRecordsTheActiveChoice) {
  AuthEnv env;
  const auto now = unix_now();
  env.put_vault(vault("", {session("a", 1, "prod", now + kHour, "One"), session("b", 2, "prod", now + 2 * kHour)}));
  EXPECT_EQ(env.answer("get_player_session"),
            fmt::format(R"({{"player_id":2,"nickname":null,"branch":"prod","expires_at":{}}})", now + 2 * kHour));
  const auto written = env.stored();
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"("active_by_branch":{"prod":2})"), std::string::npos) << *written;
  EXPECT_EQ(env.answer("get_player_session"),
            fmt::format(R"({{"player_id":2,"nickname":null,"branch":"prod","expires_at":{}}})", now + 2 * kHour));
  EXPECT_EQ(env.stored(), written);
}

TEST(AccountCommands, SwitchRemoveAndLogOut) {
  AuthEnv env;
  const auto now = unix_now();
  const std::string three =
      vault(R"("prod":1,"test":9)", {session("a", 1, "prod", now + kHour), session("b", 2, "prod", now + 3 * kHour),
                                     session("c", 3, "prod", now + 2 * kHour), session("t", 9, "test", now + kHour)});
  auto summary = [&](std::int64_t id, std::int64_t expires) {
    return fmt::format(R"({{"player_id":{},"nickname":null,"branch":"prod","expires_at":{}}})", id, expires);
  };
  struct Case {
    const char* name;
    std::string stored;
    const char* cmd;
    Json args;
    std::string answer;
    std::vector<std::int64_t> listed_after;
  } cases[] = {
      {"switch", three, "switch_player_account", {{"playerId", 3}}, summary(3, now + 2 * kHour), {3, 2, 1}},
      {"switch to another branch's account",
       three,
       "switch_player_account",
       {{"playerId", 9}},
       "error: account is not available for this branch",
       {1, 2, 3}},
      {"switch to an unknown account",
       three,
       "switch_player_account",
       {{"playerId", 7}},
       "error: account is not available for this branch",
       {1, 2, 3}},
      {"remove the active one promotes the latest",
       three,
       "remove_player_account",
       {{"playerId", 1}},
       summary(2, now + 3 * kHour),
       {2, 3}},
      {"remove another keeps the active one",
       three,
       "remove_player_account",
       {{"playerId", 3}},
       summary(1, now + kHour),
       {1, 2}},
      {"remove another branch's account",
       three,
       "remove_player_account",
       {{"playerId", 9}},
       "error: account is not available for this branch",
       {1, 2, 3}},
      {"remove the last",
       vault("", {session("a", 1, "prod", now + kHour)}),
       "remove_player_account",
       {{"playerId", 1}},
       "null",
       {}},
      {"log out promotes the next", three, "player_logout", Json::object(), summary(2, now + 3 * kHour), {2, 3}},
      {"log out with nobody signed in",
       vault(R"("test":9)", {session("t", 9, "test", now + kHour)}),
       "player_logout",
       Json::object(),
       "null",
       {}},
      {"playerId as a fraction", three, "switch_player_account", {{"playerId", 1.5}}, "", {1, 2, 3}},
      {"playerId as text", three, "remove_player_account", {{"playerId", "7"}}, "", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.put_vault(c.stored);
    const auto got = env.answer(c.cmd, c.args);
    if (c.answer.empty()) {
      EXPECT_EQ(got.rfind("error: invalid args `playerId` for command `", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.answer);
    }
    EXPECT_EQ(ids_of(*env.call("list_player_accounts")), c.listed_after);
  }
  // The test branch's session was never touched by prod's commands.
  EXPECT_NE(env.stored()->find(R"("player_id":9)"), std::string::npos);
}

// An account whose id the page would round (kept from before, or edited in) is not shown to the
// page: the list leaves it out, and when it is the active one the page sees no account. The
// other accounts work as ever, and nothing is removed from the vault.
TEST(AccountCommands, AccountsWithIdsThePageCannotHoldAreNotShown) {
  AuthEnv env;
  const auto now = unix_now();
  const std::int64_t far = (std::int64_t{1} << 53) + 1;
  env.put_vault(vault(fmt::format(R"("prod":{})", far),
                      {session("a", 1, "prod", now + kHour), session("f", far, "prod", now + 2 * kHour),
                       session("g", -far, "prod", now + 3 * kHour)}));
  EXPECT_EQ(env.answer("get_player_session"), "null");
  EXPECT_EQ(ids_of(*env.call("list_player_accounts")), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(env.answer("switch_player_account", {{"playerId", 1}}),
            fmt::format(R"({{"player_id":1,"nickname":null,"branch":"prod","expires_at":{}}})", now + kHour));
  EXPECT_EQ(ids_of(*env.call("list_player_accounts")), (std::vector<std::int64_t>{1}));
  EXPECT_NE(env.stored()->find(std::to_string(far)), std::string::npos);
  EXPECT_NE(env.stored()->find(std::to_string(-far)), std::string::npos);
  // Once the active account is removed, the one the vault promotes is not shown either.
  EXPECT_EQ(env.answer("remove_player_account", {{"playerId", 1}}), "null");
}

// With developer mode locked a stored "test" branch counts as prod for every account command.
TEST(AccountCommands, LockedDeveloperModeWorksOnProd) {
  AuthEnv env;
  test::store_branch(Branch::Test, false);
  const auto now = unix_now();
  env.put_vault(
      vault(R"("prod":1,"test":9)", {session("a", 1, "prod", now + kHour), session("t", 9, "test", now + kHour)}));
  EXPECT_EQ(ids_of(*env.call("list_player_accounts")), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(env.answer("switch_player_account", {{"playerId", 9}}), "error: account is not available for this branch");
  test::store_branch(Branch::Test, true);
  EXPECT_EQ(ids_of(*env.call("list_player_accounts")), (std::vector<std::int64_t>{9}));
}

// 2400 bytes are written; one more is refused with the limit's text and the stored vault stays.
TEST(AccountVaultStore, SizeLimit) {
  AuthEnv env;
  const auto now = unix_now();
  StoredAccountVault v;
  v.active_by_branch["prod"] = 1;
  v.sessions.push_back({"", std::nullopt, 1, std::nullopt, "prod", now + kHour});
  v.sessions.push_back({"b", std::nullopt, 10, std::nullopt, "prod", now + 2 * kHour});
  v.sessions[0].token.assign(kVaultMaxBytes - encode_account_vault(v).size(), 't');
  ASSERT_EQ(encode_account_vault(v).size(), 2400u);
  ASSERT_TRUE(save_account_vault(env.store(), v).ok());
  EXPECT_EQ(env.stored(), encode_account_vault(v));

  // Switching to player 10 makes the text one byte longer.
  EXPECT_EQ(env.answer("switch_player_account", {{"playerId", 10}}),
            "error: saved account limit reached for secure storage");
  EXPECT_EQ(env.stored(), encode_account_vault(v));
  EXPECT_EQ(env.call("get_player_session")->at("player_id"), 1);

  v.sessions[0].token += "t";
  auto refused = save_account_vault(env.store(), v);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "saved account limit reached for secure storage");
}

// Nothing stored: no accounts, no warning, and nothing is written by reading.
TEST(AccountVaultStore, MissingItem) {
  AuthEnv env;
  LogCapture::get().clear();
  EXPECT_EQ(env.answer("get_player_session"), "null");
  EXPECT_EQ(env.answer("list_player_accounts"), "[]");
  EXPECT_EQ(env.answer("player_logout"), "null");
  EXPECT_EQ(env.answer("switch_player_account", {{"playerId", 1}}), "error: account is not available for this branch");
  EXPECT_TRUE(auth_warnings().empty());
  EXPECT_EQ(env.stored(), std::nullopt);
}

// What cannot be read as a vault is shown as no accounts and left as it is by every reader and
// change; a sign-in keeps it aside before it stores the new vault.
TEST(AccountVaultStore, UnusableStoredSecret) {
  struct Case {
    const char* name;
    std::string stored;
    std::string warning;
  } cases[] = {
      {"not UTF-8", "\xff\xfe{\"version\":1}", "auth: keychain read failed: the stored secret is not UTF-8 text"},
      {"neither a vault nor a session", R"({"token":"secret-abc","player_id":"x"})",
       "auth: invalid keychain vault: invalid type: string \"...\", expected i64 at line 1 column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthEnv env;
    env.put_vault(c.stored);
    LogCapture::get().clear();
    EXPECT_EQ(env.answer("get_player_session"), "null");
    EXPECT_EQ(env.answer("list_player_accounts"), "[]");
    EXPECT_EQ(env.answer("remove_player_account", {{"playerId", 1}}),
              "error: account is not available for this branch");
    EXPECT_EQ(env.stored(), c.stored);
    const auto warnings = auth_warnings();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front().message.substr(0, c.warning.size()), c.warning);
    EXPECT_EQ(warnings.front().message.find("secret-abc"), std::string::npos);

    ASSERT_TRUE(env.sign_in("a@b.c").ok());
    EXPECT_EQ(env.stored(kVaultBackupUser), c.stored);
    EXPECT_EQ(ids_of(*env.call("list_player_accounts")), (std::vector<std::int64_t>{1001}));
  }
}

// A locked keyring is no empty vault: readers see no accounts and write nothing, a sign-in
// fails, and once unlocked the accounts are all there.
TEST(AccountVaultStore, LockedKeyringKeepsTheAccounts) {
  AuthEnv env;
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  const auto before = env.stored();
  ASSERT_TRUE(before);

  ASSERT_EQ(test::lock_default_keyring(), "");
  ASSERT_TRUE(test::default_keyring_locked());
  LogCapture::get().clear();
  EXPECT_EQ(env.answer("get_player_session"), "null");
  EXPECT_EQ(env.answer("list_player_accounts"), "[]");
  EXPECT_EQ(env.answer("player_login", {{"email", "b@b.c"}, {"password", "pw"}}),
            "error: secure storage unavailable: the keyring that holds the entry is locked");
  EXPECT_EQ(env.answer("switch_player_account", {{"playerId", 1001}}),
            "error: account is not available for this branch");
  ASSERT_FALSE(auth_warnings().empty());
  EXPECT_EQ(auth_warnings().front().message, "auth: keychain read failed: the keyring that holds the entry is locked");

  ASSERT_EQ(test::unlock_default_keyring(), "");
  ASSERT_FALSE(test::default_keyring_locked());
  EXPECT_EQ(env.stored(), before);
  EXPECT_EQ(ids_of(*env.call("list_player_accounts")), (std::vector<std::int64_t>{1001}));
}

// Telemetry names the active account of the branch from the vault.
TEST(AccountVaultStore, TelemetryNamesTheSignedInPlayer) {
  AuthEnv env;
  test::ScopedEnv news("VANTOREL_NEWS_API_BASE", env.api.base_url());
  provide_signed_in_player(env.app);
  ASSERT_TRUE(env.sign_in("b@b.c").ok());
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());
  const auto sent = env.api.requests_for("/api/launcher-telemetry");
  telemetry::set_player_lookup(env.app, {});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["player_id"], 1002);
}

// ---- through the command-line runner --------------------------------------------------------

namespace {

struct CliResult {
  int code = -1;
  std::string out;  // the answer line
  std::string err;  // standard error, whole
};

// Starts `launcher-cli invoke <cmd> '<args>'` with extra environment assignments in front.
struct Cli {
  FILE* pipe = nullptr;
  std::filesystem::path err_file;

  Cli(const test::TempHome& home, const std::string& cmd, const Json& args, const std::string& env = "",
      const std::string& tag = "cli") {
    err_file = home.root() / (tag + ".stderr");
    const std::string line = env + " " VL_TEST_BINARY_DIR "/launcher-cli invoke " + cmd + " '" +
                             json::write_compact(args) + "' 2>" + err_file.string();
    pipe = popen(line.c_str(), "r");
  }
  CliResult wait() {
    CliResult r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
    const int status = pclose(pipe);
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = test::slurp(err_file);
    return r;
  }
};

CliResult run_cli(const test::TempHome& home, const std::string& cmd, const Json& args = Json::object(),
                  const std::string& env = "") {
  return Cli(home, cmd, args, env).wait();
}

}  // namespace

// The stored account outlives the process: a later process lists it.
TEST(AccountsThroughCli, SignInThenListAfterARestart) {
  AuthEnv env;
  auto login = run_cli(env.home, "player_login", {{"email", "a@b.c"}, {"password", "pw"}});
  ASSERT_EQ(login.code, 0) << login.err;
  const auto summary = Json::parse(login.out);
  EXPECT_EQ(summary["player_id"], 1001);
  EXPECT_EQ(summary["nickname"], "Aster");

  auto list = run_cli(env.home, "list_player_accounts");
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, "[" + login.out.substr(0, login.out.size() - 1) + ",\"active\":true}]");
  // Neither the password nor the token the backend handed out is in what the process printed.
  for (const auto* r : {&login, &list}) {
    EXPECT_EQ(r->err.find(env.accounts.token_of(1001)), std::string::npos);
    EXPECT_EQ(r->err.find("\"pw\""), std::string::npos);
  }
}

// Two launcher processes signing in at the same moment: both accounts end up in the vault.
TEST(AccountsThroughCli, TwoProcessesSignInAtOnce) {
  AuthEnv env;
  Cli first(env.home, "player_login", {{"email", "a@b.c"}, {"password", "pw"}}, "", "first");
  Cli second(env.home, "player_login", {{"email", "b@b.c"}, {"password", "pw"}}, "", "second");
  auto a = first.wait();
  auto b = second.wait();
  ASSERT_EQ(a.code, 0) << a.err;
  ASSERT_EQ(b.code, 0) << b.err;
  auto list = env.call("list_player_accounts");
  ASSERT_TRUE(list.ok());
  auto ids = ids_of(*list);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1001, 1002}));
}

// Without a session bus there is no secure storage: readers answer no account, a sign-in fails
// with a clear text.
TEST(AccountsThroughCli, NoSessionBus) {
  AuthEnv env;
  const std::string no_bus = "env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vantorel-bus";
  auto session = run_cli(env.home, "get_player_session", Json::object(), no_bus);
  EXPECT_EQ(session.code, 0) << session.err;
  EXPECT_EQ(session.out, "null");
  EXPECT_NE(session.err.find("auth: keychain entry failed: secret service unavailable: "), std::string::npos)
      << session.err;
  auto login = run_cli(env.home, "player_login", {{"email", "a@b.c"}, {"password", "pw"}}, no_bus);
  EXPECT_EQ(login.code, 1);
  const auto last_line = login.err.substr(login.err.rfind('\n', login.err.size() - 2) + 1);
  EXPECT_EQ(last_line.rfind("secure storage unavailable: secret service unavailable: ", 0), 0u) << login.err;
}
