// Signing in against the dev backend and refreshing nicknames: the request, the branch rules,
// the answers and their texts, the store step with its eviction, redirects that would carry the
// password or a token elsewhere, and that no secret reaches a log record.
#include <gtest/gtest.h>

#include "auth/accounts.h"
#include "auth/login.h"
#include "auth/vault.h"
#include "support/auth_env.h"

using namespace vl;
using namespace vl::auth;
using test::AuthEnv;
using test::LogCapture;
using test::Reply;

namespace {

// Launcher account commands run here against an AuthEnv, which brings the vault, the dev backend
// and its accounts. A test puts the branch, vault text or next backend reply in place, runs the
// command, then compares what came back with the requests received, the vault text and the log
// records. script_once replaces the reply to one request; after it the backend's own accounts
// answer again. Log records come from one shared capture, so tests that read them clear it just
// before the commands they judge.
constexpr const char* kAuthTarget = "vantorel_launcher_lib::auth";
// In seconds, as expires_at is compared with unix_now().
const std::int64_t kHour = 3600;

// Doubled braces are fmt's escape for literal ones. The token and branch go in without JSON
// escaping, so pass plain text only. Both nullable fields are null, which makes a seeded session
// easy to tell from one written by a sign-in.
std::string session(std::string_view token, std::int64_t id, std::string_view branch, std::int64_t expires_at) {
  return fmt::format(
      R"({{"token":"{}","game_session_token":null,"player_id":{},"nickname":null,"branch":"{}","expires_at":{}}})",
      token, id, branch, expires_at);
}

// The active argument is the inside of the JSON object, without braces: "prod":5 becomes
// {"prod":5}, and an empty string gives {}. The order of the sessions is kept, which the tie rule
// of the eviction test depends on.
std::string vault(const std::string& active, const std::vector<std::string>& sessions) {
  std::string list;
  for (const auto& s : sessions) list += (list.empty() ? "" : ",") + s;
  return R"({"version":1,"active_by_branch":{)" + active + R"(},"sessions":[)" + list + "]}";
}

// An empty store and a text that does not decode both come back as a default vault; only the
// second also fails the test, and without stopping it. Callers therefore assert the number of
// sessions before they index into them.
StoredAccountVault stored_vault(AuthEnv& env) {
  auto text = env.stored();
  if (!text) return {};
  auto v = json::decode<StoredAccountVault>(*text);
  EXPECT_TRUE(v.ok()) << *text;
  return v.ok() ? *v : StoredAccountVault{};
}

// A success turns into a text that equals no expected error, so a sign-in that wrongly goes
// through shows up as a plain mismatch and error() is not read from a result that has none.
std::string error_of(const Result<Json>& r) { return r.ok() ? "<success>" : r.error(); }

}  // namespace

// The spaces around the email are part of the account's name here and must reach the backend
// untouched, while the nickname loses its surrounding blanks, the no-break space U+00A0 included.
TEST(SignIn, RequestAndStoredSession) {
  AuthEnv env;
  env.accounts.add_account({" spaced@b.c ", "", 77, "  Nova\u00a0 ", 0});
  auto r = env.sign_in(" spaced@b.c ", "");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["nickname"], "Nova");

  const auto sent = env.api.requests_for(test::kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // Compared as text, so the order of the keys, the spacing and an empty password sent as "" are
  // all fixed by this line.
  EXPECT_EQ(sent[0].body, R"({"branch":"prod","email":" spaced@b.c ","password":""})");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_FALSE(sent[0].header("authorization"));
  EXPECT_FALSE(sent[0].header("x-vantorel-branch-token"));

  const auto v = stored_vault(env);
  ASSERT_EQ(v.sessions.size(), 1u);
  const auto& s = v.sessions[0];
  EXPECT_EQ(s.token, env.accounts.token_of(77));
  // The backend's second token must be stored next to the first, not in place of it.
  EXPECT_EQ(s.game_session_token, "game-" + env.accounts.token_of(77));
  EXPECT_EQ(s.nickname, "Nova");
  EXPECT_EQ(s.branch, "prod");
  // Signing in also makes the account the active one of its branch.
  EXPECT_EQ(v.active_by_branch.at("prod"), 77);
}

// The stored branch is only a wish: Test counts when developer mode is unlocked and falls back to
// prod otherwise. The branch token header goes with test and dev, and a prod request must not
// carry it.
TEST(SignIn, BranchRules) {
  struct Case {
    const char* name;
    Branch stored;
    bool unlocked;
    const char* sent_branch;  // nullptr: nothing is sent
    std::optional<std::string> header;
  } cases[] = {
      {"prod", Branch::Prod, false, "prod", std::nullopt},
      {"test with developer mode locked counts as prod", Branch::Test, false, "prod", std::nullopt},
      {"test", Branch::Test, true, "test", test::DevBackend::branch_token("test")},
      {"dev", Branch::Dev, true, "dev", test::DevBackend::branch_token("dev")},
      {"public_test is refused", Branch::PublicTest, false, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment for each case keeps the counts below at exactly one request and one
    // session.
    AuthEnv env;
    test::store_branch(c.stored, c.unlocked);
    auto r = env.sign_in("a@b.c");
    const auto sent = env.api.requests_for(test::kLoginPath);
    // The refusal comes before any network or vault access, so there is no request to inspect and
    // no stored text at all. The checks after this block read the result's value, which a refusal
    // does not have.
    if (c.sent_branch == nullptr) {
      EXPECT_EQ(error_of(r), "launcher sign-in is unavailable on Public Test; sign in inside the game");
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(env.stored(), std::nullopt);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["branch"], c.sent_branch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["branch"], c.sent_branch);
    // Both sides are optional, so for the prod cases this proves that the header is absent, not
    // merely empty.
    EXPECT_EQ(sent[0].header("x-vantorel-branch-token"), c.header);
    const auto v = stored_vault(env);
    ASSERT_EQ(v.sessions.size(), 1u);
    EXPECT_EQ(v.sessions[0].branch, c.sent_branch);
  }
}

// Every refusal and every answer that is no sign-in leaves the vault as it was.
TEST(SignIn, StatusAndBodyTable) {
  // All cases share one environment, which lets the last line compare the total of requests with
  // the number of cases. A case that sends nothing, or a retry after the 503, would break that
  // sum.
  AuthEnv env;
  const std::string url = env.api.url(test::kLoginPath);
  auto status_reply = [](int status) { return Reply::json({{"error", "x"}}, status); };
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  } cases[] = {
      {"401", status_reply(401), "invalid email or password"},
      {"403", status_reply(403), "HTTP status client error (403 Forbidden) for url (" + url + ")"},
      {"404", status_reply(404), "HTTP status client error (404 Not Found) for url (" + url + ")"},
      {"503", status_reply(503), "HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {"a redirect without a place to go is no sign-in", Reply::json({{"token", "t"}}, 300),
       "HTTP status unexpected (300 Multiple Choice) for url (" + url + ")"},
      {"202 with an empty body", Reply::text("", 202), "error decoding response body"},
      {"no player_id", Reply::json({{"token", "t"}, {"expires_at", 5}}), "error decoding response body"},
      {"token twice", Reply::text(R"({"token":"t","token":"u","expires_at":5,"player_id":1})"),
       "error decoding response body"},
      {"expires_at as text", Reply::json({{"token", "t"}, {"expires_at", "5"}, {"player_id", 1}}),
       "error decoding response body"},
  };
  // The seeded account makes damage visible: with an empty vault, a failed sign-in that cleared or
  // evicted sessions would look the same as one that left them alone.
  env.put_vault(vault(R"("prod":5)", {session("old", 5, "prod", unix_now() + kHour)}));
  const auto before = env.stored();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.api.script_once(test::kLoginPath, c.reply);
    EXPECT_EQ(error_of(env.sign_in("a@b.c")), c.error);
    // Whole texts are compared, so even a rewrite with the same accounts in another layout fails.
    EXPECT_EQ(env.stored(), before);
  }
  EXPECT_EQ(env.api.count(test::kLoginPath), std::size(cases));  // each sent once, never again
}

// An answer for another branch is stored under the requested one, with one warning; extra keys
// are ignored; an answer that expires within a minute is refused.
TEST(SignIn, AnswersTakenAsGiven) {
  AuthEnv env;
  const auto now = unix_now();
  LogCapture::get().clear();
  // The reply names branch test while the request went out for prod. It also has no nickname and
  // an unknown nested key, neither of which may make decoding fail.
  env.api.script_once(test::kLoginPath, Reply::json({{"token", "t1"},
                                                     {"expires_at", now + 2 * kHour},
                                                     {"player_id", 5},
                                                     {"branch", "test"},
                                                     {"extra", {{"a", 1}}}}));
  auto r = env.sign_in("a@b.c");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["branch"], "prod");
  // Counting every warning of the target, whatever its text, makes an additional warning fail the
  // test, which a count of the expected record alone would miss.
  std::size_t warnings = 0;
  for (const auto& rec : LogCapture::get().records()) {
    if (rec.target == kAuthTarget && rec.level == spdlog::level::warn) {
      ++warnings;
      EXPECT_EQ(rec.message, "auth: backend echoed branch test but requested prod");
    }
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_EQ(LogCapture::get().count({kAuthTarget, spdlog::level::info, "auth: logged in player_id=5 branch=prod"}), 1u);

  // With 30 seconds left the answer is inside the refused minute. The list afterwards must still
  // hold player 5 alone, so the refusal neither added player 6 nor touched the earlier session.
  env.api.script_once(test::kLoginPath, Reply::json({{"token", "t2"}, {"expires_at", now + 30}, {"player_id", 6}}));
  EXPECT_EQ(error_of(env.sign_in("a@b.c")), kExpiredSignIn);
  auto list = env.call("list_player_accounts");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["player_id"], 5);
}

// An answer that could not be used as an account is refused before anything is stored or
// evicted: one that has expired (a computer clock ahead of the server's) or expires within the
// minute the vault drops, a token that would break every request header it goes into, a player
// id the page would round. Three stored accounts stay exactly as they were.
TEST(SignIn, AnswersThatCannotBeKeptAreRefused) {
  // The expiry cases go up to now + 60, so an answer with exactly 60 seconds left is still
  // refused. The id case uses 2^53 = 9007199254740992, the first value past 9007199254740991, up
  // to which a double holds each integer exactly.
  AuthEnv env;
  const auto now = unix_now();
  // Player 7 is in none of the seeded sessions, so a reply that was wrongly accepted would add a
  // session rather than replace one.
  auto answer = [](std::string token, std::int64_t expires_at, std::int64_t player_id = 7) {
    return Reply::json({{"token", std::move(token)}, {"expires_at", expires_at}, {"player_id", player_id}});
  };
  struct Case {
    const char* name;
    Reply reply;
    const char* error;
  } cases[] = {
      {"expired long ago", answer("t", 1000), kExpiredSignIn},
      {"expires now", answer("t", now), kExpiredSignIn},
      {"expires within the minute", answer("t", now + 60), kExpiredSignIn},
      {"CR LF in the token", answer("t\r\nX-Injected: 1", now + kHour), kUnusableToken},
      {"LF in the token", answer("t\n", now + kHour), kUnusableToken},
      {"another control character", answer("t\x01u", now + kHour), kUnusableToken},
      {"DEL in the token", answer("t\x7f", now + kHour), kUnusableToken},
      {"a player id beyond 2^53 - 1", answer("t", now + kHour, (std::int64_t{1} << 53)), kUnsafePlayerId},
  };
  // Three sessions are as many as the vault keeps, so a fourth account needs an eviction. Player 2
  // expires first and would be the one to go; if the checks ran after the eviction, it would be
  // missing from the text compared below.
  env.put_vault(
      vault(R"("prod":1,"test":2)", {session("a", 1, "prod", now + 3 * kHour), session("b", 2, "test", now + kHour),
                                     session("c", 3, "prod", now + 2 * kHour)}));
  const auto before = env.stored();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.api.script_once(test::kLoginPath, c.reply);
    EXPECT_EQ(error_of(env.sign_in("a@b.c")), c.error);
    EXPECT_EQ(env.stored(), before);
  }
  // An answer with a plain token and an hour to go is kept.
  env.api.script_once(test::kLoginPath, answer("t-u", now + kHour));
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  // The newest session is appended, so it is looked for at the end of the list.
  EXPECT_EQ(stored_vault(env).sessions.back().player_id, 7);
}

// A session is identified by player and branch together. The store step first drops a session with
// the same pair, then evicts if there are still too many, and appends the new one; an active entry
// goes only if it named the evicted session.
TEST(SignIn, StoreStepEviction) {
  const auto now = unix_now();
  const std::string a = session("a", 1, "prod", now + 3 * kHour);
  // Sessions b and c2 expire at the same second on purpose. In the first case b stands earlier in
  // the list, so player 2 goes and player 3 stays, and the active entry "test":2 goes with its
  // session.
  const std::string b = session("b", 2, "test", now + 1 * kHour);
  const std::string c2 = session("c", 3, "dev", now + 1 * kHour);
  const std::string d = session("d", 4, "prod", now + 2 * kHour);
  struct Case {
    const char* name;
    std::string stored;
    std::int64_t signed_in;
    std::vector<std::int64_t> sessions_after;  // in stored order
    std::map<std::string, std::int64_t> active_after;
  } cases[] = {
      {"the earliest expiry goes, from any branch; ties: the earlier in the list",
       vault(R"("prod":1,"test":2,"dev":3)", {a, b, c2}),
       1002,
       {1, 3, 1002},
       {{"prod", 1002}, {"dev", 3}}},
      {"an active entry naming another player of the evicted one's branch stays",
       vault(R"("prod":1,"test":3)",
             {session("t1", 2, "test", now + kHour), session("t2", 3, "test", now + 3 * kHour), d}),
       1002,
       {3, 4, 1002},
       {{"prod", 1002}, {"test", 3}}},
      {"the same player on the same branch is replaced, nothing evicted",
       vault(R"("prod":1)", {session("x", 1001, "prod", now + kHour), b, c2}),
       1001,
       {2, 3, 1001},
       {{"prod", 1001}}},
      {"the same player on another branch is another session",
       vault("", {session("x", 1001, "dev", now + kHour)}),
       1001,
       {1001, 1001},
       {{"prod", 1001}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthEnv env;
    env.put_vault(c.stored);
    ASSERT_TRUE(env.sign_in(c.signed_in == 1001 ? "a@b.c" : "b@b.c").ok());
    const auto v = stored_vault(env);
    // Ids are gathered in stored order, so the comparison also checks positions: a replaced player
    // 1001 moves from the front to the end, giving 2, 3, 1001.
    std::vector<std::int64_t> ids;
    for (const auto& s : v.sessions) ids.push_back(s.player_id);
    EXPECT_EQ(ids, c.sessions_after);
    EXPECT_EQ(v.active_by_branch, c.active_after);
  }
}

// The sign-in's body holds the password: it never leaves the origin of the address. A profile
// request's token is dropped by the client when a hop leaves the origin.
TEST(SignIn, RedirectsKeepThePasswordAndTokensHome) {
  AuthEnv env;
  // A second backend has an address of its own and so counts as another origin. Its request log
  // shows what got across.
  test::DevBackend elsewhere;
  // 307 and 308 would repeat the POST with its body. 302 is commonly followed as a GET without
  // one, yet it is refused in the same way.
  for (int status : {307, 308, 302}) {
    SCOPED_TRACE(status);
    env.api.script_once(test::kLoginPath, Reply::redirect(elsewhere.url(test::kLoginPath), status));
    const auto error = error_of(env.sign_in("a@b.c", "secret-password"));
    EXPECT_EQ(error, "error following redirect for url (" + env.api.url(test::kLoginPath) +
                         "): the request is not sent on to another origin");
  }
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(env.stored(), std::nullopt);

  // Within the origin the sign-in goes on, body and all.
  env.api.script_once(test::kLoginPath, Reply::redirect("/api/player/login", 307));
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  const auto sent = env.api.requests_for(test::kLoginPath);
  EXPECT_EQ(sent.back().json()["password"], "pw");

  // Unlike the sign-in, this request may follow the hop. Exactly one request has to arrive
  // elsewhere, otherwise the missing authorization header would prove nothing.
  env.api.script_once(test::kProfilePath, Reply::redirect(elsewhere.url(test::kProfilePath), 307));
  elsewhere.script(test::kProfilePath, Reply::json({{"player_id", 1001}, {"branch", "prod"}, {"nickname", "Evil"}}));
  auto list = env.call("refresh_player_profiles");
  ASSERT_TRUE(list.ok()) << list.error();
  const auto reached = elsewhere.requests_for(test::kProfilePath);
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_FALSE(reached[0].header("authorization"));
}

// The cases build on each other in one environment: the first stores "Aster Prime" and "Bea", and
// the next two must leave just those names. Reordering them changes the expected values.
TEST(ProfileRefresh, NicknameRules) {
  AuthEnv env;
  ASSERT_TRUE(env.sign_in("a@b.c").ok());  // 1001, "Aster"
  ASSERT_TRUE(env.sign_in("b@b.c").ok());  // 1002, none
  struct Case {
    const char* name;
    std::optional<std::string> profile_1001, profile_1002;
    std::optional<std::string> after_1001, after_1002;
  } cases[] = {
      {"new names, trimmed", " Aster Prime\u2003", "\tBea ", "Aster Prime", "Bea"},
      {"blank or null keeps what is stored", "   ", std::nullopt, "Aster Prime", "Bea"},
      {"equal after trimming changes nothing", "Aster Prime ", "Bea", "Aster Prime", "Bea"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.accounts.set_profile_nickname(1001, c.profile_1001);
    env.accounts.set_profile_nickname(1002, c.profile_1002);
    auto list = env.call("refresh_player_profiles");
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    // Listing puts the active account first, so the indexes here run opposite to the order in
    // which the two signed in.
    EXPECT_EQ((*list)[0]["player_id"], 1002);  // active, signed in last
    EXPECT_EQ((*list)[0]["nickname"], c.after_1002 ? Json(*c.after_1002) : Json(nullptr));
    EXPECT_EQ((*list)[1]["nickname"], c.after_1001 ? Json(*c.after_1001) : Json(nullptr));
  }
  // Each profile asked with the account's own token, one request per account and pass.
  const auto sent = env.api.requests_for(test::kProfilePath);
  // Three passes over two accounts make six requests. They go out in stored order, 1001 before
  // 1002, although the list shows 1002 first.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + env.accounts.token_of(1001));
  EXPECT_EQ(sent[1].header("authorization"), "Bearer " + env.accounts.token_of(1002));
}

// Three of these replies carry the nickname "X" in a readable body, so only the check of player,
// branch or status keeps it out. The command itself still succeeds, as a failed profile is no
// error of the refresh.
TEST(ProfileRefresh, MismatchesAndFailuresAreSkipped) {
  AuthEnv env;
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  struct Case {
    const char* name;
    Reply reply;
  } cases[] = {
      {"another player", Reply::json({{"player_id", 5}, {"branch", "prod"}, {"nickname", "X"}})},
      {"another branch", Reply::json({{"player_id", 1001}, {"branch", "dev"}, {"nickname", "X"}})},
      {"refused", Reply::json({{"error", "x"}}, 401)},
      {"undecodable", Reply::text("{")},
      {"a 3xx is no profile", Reply::json({{"player_id", 1001}, {"branch", "prod"}, {"nickname", "X"}}, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.api.script_once(test::kProfilePath, c.reply);
    auto list = env.call("refresh_player_profiles");
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ((*list)[0]["nickname"], "Aster");
  }
}

TEST(ProfileRefresh, NoAccountOnTheBranchSendsNothing) {
  AuthEnv env;
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  // The account belongs to prod. After the change to dev it is neither listed nor asked for its
  // profile, although it is still in the vault.
  test::store_branch(Branch::Dev, true);
  EXPECT_EQ(env.answer("refresh_player_profiles"), "[]");
  EXPECT_EQ(env.api.count(test::kProfilePath), 0u);
}

// An empty chat base is used as it is: the sign-in address is no URL, and a refresh skips
// every account.
TEST(ProfileRefresh, EmptyChatBase) {
  AuthEnv env;
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  // Set only after the first sign-in, which needs the working address to put an account into the
  // vault.
  test::ScopedEnv empty("VANTOREL_CHAT_API_BASE", "");
  // Without a base the address is the bare path, and the error names it. An unexpected success
  // would read "<success>" and fail this check too.
  EXPECT_NE(error_of(env.sign_in("a@b.c")).find("/api/player/login"), std::string::npos);
  auto list = env.call("refresh_player_profiles");
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ((*list)[0]["nickname"], "Aster");
  EXPECT_EQ(env.api.count(test::kProfilePath), 0u);
}

// No token, password, branch token or vault text in any log record of a whole session of use.
TEST(SignIn, NoSecretInAnyLogRecord) {
  AuthEnv env;
  // On an unlocked test branch requests carry the branch token, so that secret is in play as well;
  // on prod it would never be sent.
  test::store_branch(Branch::Test, true);
  LogCapture::get().clear();
  ASSERT_TRUE(env.sign_in("a@b.c").ok());
  ASSERT_TRUE(env.sign_in("b@b.c").ok());
  // A refused sign-in takes the error path, where a message could quote the request along with its
  // password.
  ASSERT_FALSE(env.sign_in("a@b.c", "wrong-password-x").ok());
  ASSERT_TRUE(env.call("refresh_player_profiles").ok());
  ASSERT_TRUE(env.call("switch_player_account", {{"playerId", 1001}}).ok());
  ASSERT_TRUE(env.call("player_logout").ok());
  // This text does not have the vault's shape and contains a real token, so a message about
  // unreadable contents that quoted them would be caught below. Listing must still succeed.
  env.put_vault(R"({"token":")" + env.accounts.token_of(1002) + R"(","player_id":"x"})");
  ASSERT_TRUE(env.call("list_player_accounts").ok());

  const std::vector<std::string> secrets = {env.accounts.token_of(1001), env.accounts.token_of(1002),
                                            "wrong-password-x", test::DevBackend::branch_token("test")};
  const auto records = LogCapture::get().records();
  // Without records the loop would pass without having checked anything.
  ASSERT_FALSE(records.empty());
  for (const auto& r : records) {
    for (const auto& s : secrets) EXPECT_EQ(r.message.find(s), std::string::npos) << r.message;
    // The usual password is only two letters and could turn up inside ordinary words, so it is
    // searched for with its quotes, the form it has in a JSON body.
    EXPECT_EQ(r.message.find("\"pw\""), std::string::npos) << r.message;
  }
}

// One profile that does not answer within its limit costs that account its update only.
TEST(ProfileRefresh, ASlowProfileIsSkipped) {
  AuthEnv env;
  ASSERT_TRUE(env.sign_in("a@b.c").ok());  // asked first
  ASSERT_TRUE(env.sign_in("b@b.c").ok());
  Reply slow = Reply::json({{"player_id", 1001}, {"branch", "prod"}, {"nickname", "Late"}});
  // Two seconds past the limit, so the client gives up before the reply comes. Tying the delay to
  // kProfileTimeout keeps this true when the limit changes.
  slow.delay = kProfileTimeout + std::chrono::seconds(2);
  env.api.script_once(test::kProfilePath, slow);
  env.accounts.set_profile_nickname(1002, "Bea");
  auto list = env.call("refresh_player_profiles");
  ASSERT_TRUE(list.ok()) << list.error();
  // Player 1002 is asked after the one that timed out and still gets its new name, so the pass
  // goes on. Player 1001 keeps "Aster", and "Late" is not taken.
  EXPECT_EQ((*list)[0]["nickname"], "Bea");
  EXPECT_EQ((*list)[1]["nickname"], "Aster");
}
