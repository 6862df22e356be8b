// The account vault's stored format (decoding, migration, repair, writing), which account is
// active on a branch, the backend's sign-in and profile answers, the nickname rule and the chat
// base address.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/api.h"
#include "auth/login.h"
#include "auth/vault.h"
#include "support/settings_env.h"

using namespace vl;
using namespace vl::auth;

namespace {

// The clock is an argument of the decoder, so expiry is tested without real time. With now at
// 1000, a session has to expire later than 1060 to survive a load.
constexpr std::int64_t kNow = 1000;

// Writes one session with the keys in the order the encoder uses and both optional members null.
// That lets the same text serve as stored input and as expected output. The token and branch go in
// unescaped, so they must not hold quotes or backslashes.
std::string session_json(std::string_view token, std::int64_t player_id, std::string_view branch,
                         std::int64_t expires_at) {
  return fmt::format(
      R"({{"token":"{}","game_session_token":null,"player_id":{},"nickname":null,"branch":"{}","expires_at":{}}})",
      token, player_id, branch, expires_at);
}

}  // namespace

// What a load makes of a stored text: the repaired vault as it would be written back, and
// whether the load counts as a change.
TEST(AccountVaultFormat, LoadMigratesAndRepairs) {
  // Expires at 5000, far beyond the 1060 cut, so rows that use it lose this session only if
  // something other than expiry is at work.
  const std::string a = session_json("ta", 1, "prod", 5000);
  // In rows without an expected vault the changed flag is not looked at, since a failed decode
  // returns no flag. Elsewhere changed is not the same as "the text would differ": dropping
  // unknown keys or a duplicate active name leaves it false, while another version number, an
  // empty branch, an expired session or a migration sets it.
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> after;  // none: the text is no vault
    bool changed;
  } cases[] = {
      {"current vault", R"({"version":1,"active_by_branch":{"prod":1},"sessions":[)" + a + "]}",
       R"({"version":1,"active_by_branch":{"prod":1},"sessions":[)" + a + "]}", false},
      {"version 7 is read and written as 1", R"({"version":7,"sessions":[)" + a + "]}",
       R"({"version":1,"active_by_branch":{},"sessions":[)" + a + "]}", true},
      {"version 256", R"({"version":256})", std::nullopt, false},
      {"version -1", R"({"version":-1})", std::nullopt, false},
      {"version as text", R"({"version":"1"})", std::nullopt, false},
      {"version null", R"({"version":null})", std::nullopt, false},
      {"only a version", R"({"version":1})", R"({"version":1,"active_by_branch":{},"sessions":[]})", false},
      {"empty branch reads as prod",
       R"({"version":1,"sessions":[{"token":"ta","player_id":1,"branch":"","expires_at":5000}]})",
       R"({"version":1,"active_by_branch":{},"sessions":[)" + a + "]}", true},
      {"branch null", R"({"version":1,"sessions":[{"token":"ta","player_id":1,"branch":null,"expires_at":5000}]})",
       std::nullopt, false},
      {"expiring exactly at now+60 goes, now+61 stays",
       R"({"version":1,"sessions":[)" + session_json("x", 2, "prod", 1060) + "," + session_json("y", 3, "prod", 1061) +
           "]}",
       R"({"version":1,"active_by_branch":{},"sessions":[)" + session_json("y", 3, "prod", 1061) + "]}", true},
      {"active entry of an expired session goes with it",
       R"({"version":1,"active_by_branch":{"prod":2,"dev":1},"sessions":[)" + session_json("x", 2, "prod", 900) + "]}",
       R"({"version":1,"active_by_branch":{},"sessions":[]})", true},
      {"later of two duplicate active names wins",
       R"({"version":1,"active_by_branch":{"prod":9,"prod":1},"sessions":[)" + a + "]}",
       R"({"version":1,"active_by_branch":{"prod":1},"sessions":[)" + a + "]}", false},
      {"unknown keys at both levels are dropped",
       R"({"version":1,"extra":[1,{"x":null}],"sessions":[{"token":"ta","player_id":1,"branch":"prod","expires_at":5000,"more":true}]})",
       R"({"version":1,"active_by_branch":{},"sessions":[)" + a + "]}", false},
      {"token twice", R"({"version":1,"sessions":[{"token":"ta","token":"tb","player_id":1,"expires_at":5000}]})",
       std::nullopt, false},
      {"legacy single session migrates under prod", R"({"token":"ta","player_id":5,"expires_at":4600})",
       R"({"version":1,"active_by_branch":{"prod":5},"sessions":[)" + session_json("ta", 5, "prod", 4600) + "]}", true},
      {"expired legacy session migrates to the empty vault", R"({"token":"ta","player_id":5,"expires_at":10})",
       R"({"version":1,"active_by_branch":{},"sessions":[]})", true},
      {"trailing text", R"({"version":1} x)", std::nullopt, false},
      {"empty text", "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = decode_account_vault(c.stored, kNow);
    // Both sides below depend on this outcome, so a mismatch ends the test here. When a text
    // decodes against expectation, the message shows the vault that came out of it.
    ASSERT_EQ(loaded.ok(), c.after.has_value()) << (loaded.ok() ? encode_account_vault(loaded->vault) : "");
    if (!loaded) {
      EXPECT_EQ(loaded.error().kind, VaultReadError::Kind::Undecodable);
      // The error hands back the stored text unchanged, so the caller still has the original after
      // a failed load.
      EXPECT_EQ(loaded.error().stored_text, c.stored);
      continue;
    }
    // Comparing the encoded text instead of the structure also pins the key order, the nulls and
    // the version, which is written as 1 even for a vault read as 7.
    EXPECT_EQ(encode_account_vault(loaded->vault), *c.after);
    EXPECT_EQ(loaded->changed, c.changed);
  }
}

// The reason a text is no vault names the fault and its place, never what the text holds there.
TEST(AccountVaultFormat, UndecodableReasonQuotesNothingStored) {
  // This has the shape of the legacy single session, with text where player_id needs a number. The
  // token is well formed and the id is the faulty value, so the reason could leak either one if it
  // quoted its surroundings.
  auto loaded = decode_account_vault(R"({"token":"secret-token-1","player_id":"secret-id","expires_at":1})", kNow);
  ASSERT_FALSE(loaded.ok());
  // Both stored values contain "secret", so one search covers them.
  EXPECT_EQ(loaded.error().message.find("secret"), std::string::npos) << loaded.error().message;
  EXPECT_NE(loaded.error().message.find("line 1 column"), std::string::npos) << loaded.error().message;
}

TEST(AccountVaultFormat, WritesEveryKeyInOrderWithNulls) {
  StoredAccountVault v;
  v.active_by_branch["test"] = 7;
  v.sessions.push_back({"t\"1\\", std::nullopt, 7, std::nullopt, "test", -5});
  v.sessions.push_back({"t2", "g", 8, "Ünïcode", "prod", 9});
  EXPECT_EQ(
      encode_account_vault(v),
      R"({"version":1,"active_by_branch":{"test":7},"sessions":[)"
      R"({"token":"t\"1\\","game_session_token":null,"player_id":7,"nickname":null,"branch":"test","expires_at":-5},)"
      R"({"token":"t2","game_session_token":"g","player_id":8,"nickname":"Ünïcode","branch":"prod","expires_at":9}]})");
}

TEST(AccountVaultFormat, ResolvingTheActiveAccount) {
  // Vaults come through the decoder, so its repairs run first. The sessions here all expire after
  // 1060 and therefore reach the resolver.
  auto vault_of = [](std::string text) { return decode_account_vault(text, kNow).value().vault; };
  // index is a position in the session list, not a player id. A recorded account is kept even when
  // another session of the branch lasts longer: player 1 with 2000 wins over player 2 with 9000.
  // Without a usable record the latest expiry of that branch is chosen, and on a tie the later
  // position: of two test sessions at 5000 index 1 wins, while the prod session at 9000 does not
  // count.
  struct Case {
    const char* name;
    std::string stored;
    Branch branch;
    std::optional<std::size_t> index;
    bool changed;
    std::optional<std::int64_t> recorded;  // active_by_branch for the branch afterwards
  } cases[] = {
      {"recorded entry wins",
       R"({"version":1,"active_by_branch":{"prod":1},"sessions":[)" + session_json("a", 1, "prod", 2000) + "," +
           session_json("b", 2, "prod", 9000) + "]}",
       Branch::Prod, 0, false, 1},
      {"equal expiry: the later in the list",
       R"({"version":1,"sessions":[)" + session_json("a", 1, "test", 5000) + "," + session_json("b", 2, "test", 5000) +
           "," + session_json("c", 3, "prod", 9000) + "]}",
       Branch::Test, 1, true, 2},
      {"entry naming no session: the latest expiry",
       R"({"version":1,"sessions":[)" + session_json("a", 1, "prod", 7000) + "," + session_json("b", 2, "prod", 5000) +
           "]}",
       Branch::Prod, 0, true, 1},
      {"no session of the branch", R"({"version":1,"sessions":[)" + session_json("a", 1, "prod", 7000) + "]}",
       Branch::Dev, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = vault_of(c.stored);
    // The resolver edits the vault it is given: a fallback choice is recorded for the branch and
    // reported as changed. The map is therefore read only after the call.
    auto r = resolve_active_account(v, c.branch);
    EXPECT_EQ(r.index, c.index);
    EXPECT_EQ(r.changed, c.changed);
    auto it = v.active_by_branch.find(std::string(branch_name(c.branch)));
    EXPECT_EQ(it == v.active_by_branch.end() ? std::nullopt : std::optional(it->second), c.recorded);
  }
}

// A dev entry left over after its session went (the vault changed after its load): resolving
// drops it and says so, once.
TEST(AccountVaultFormat, StaleEntryIsRemovedOnce) {
  // Built by hand because a load already removes active entries whose session is gone, so stored
  // text could not produce this state.
  StoredAccountVault v;
  v.active_by_branch["dev"] = 9;
  v.sessions.push_back({"a", std::nullopt, 1, std::nullopt, "prod", 5000});
  auto first = resolve_active_account(v, Branch::Dev);
  // The only session belongs to prod, and an account of another branch is not used in its place.
  EXPECT_FALSE(first.index);
  EXPECT_TRUE(first.changed);
  EXPECT_FALSE(v.active_by_branch.contains("dev"));
  // The entry is gone by now, so a second call has nothing to alter and gives no reason to write
  // the vault again.
  EXPECT_FALSE(resolve_active_account(v, Branch::Dev).changed);
}

TEST(SignInAnswers, LoginResponseDecoding) {
  // Token, expires_at and player_id are required, in that order in the array form; the other three
  // may be absent or null. An unknown key is skipped in an object, but an array with a seventh
  // element is refused. Integers must be plain and fit int64: 9223372036854775808 is one more than
  // the largest.
  struct Case {
    const char* name;
    const char* body;
    bool ok;
  } cases[] = {
      {"all fields",
       R"({"token":"t","expires_at":5,"player_id":1,"nickname":"n","game_session_token":"g","branch":"prod"})", true},
      {"required only, other order", R"({"player_id":1,"token":"t","expires_at":5})", true},
      {"extra keys", R"({"token":"t","expires_at":5,"player_id":1,"session":{"a":[1,2]}})", true},
      {"array form, required only", R"(["t",5,1])", true},
      {"array form, all six", R"(["t",5,1,null,null,"prod"])", true},
      {"array form, seven", R"(["t",5,1,null,null,"prod",1])", false},
      {"no player_id", R"({"token":"t","expires_at":5})", false},
      {"token twice", R"({"token":"t","token":"u","expires_at":5,"player_id":1})", false},
      {"expires_at as text", R"({"token":"t","expires_at":"5","player_id":1})", false},
      {"expires_at with a fraction", R"({"token":"t","expires_at":5.5,"player_id":1})", false},
      {"player_id past int64", R"({"token":"t","expires_at":5,"player_id":9223372036854775808})", false},
      {"token null", R"({"token":null,"expires_at":5,"player_id":1})", false},
      {"empty body", "", false},
      {"trailing text", R"({"token":"t","expires_at":5,"player_id":1}{})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only acceptance is checked here; the decoded values are not compared.
    EXPECT_EQ(json::decode<LoginResponse>(c.body).ok(), c.ok);
  }
}

TEST(SignInAnswers, ProfileResponseDecoding) {
  // Unlike the login answer, the profile must name its branch, and null does not count as a name.
  // Only the nickname, third in the array form, may be left out, so arrays of two are accepted and
  // arrays of four are not.
  struct Case {
    const char* name;
    const char* body;
    bool ok;
  } cases[] = {
      {"all fields", R"({"player_id":1,"branch":"prod","nickname":"n"})", true},
      {"no nickname", R"({"player_id":1,"branch":"prod"})", true},
      {"array of two", R"([1,"prod"])", true},
      {"array of four", R"([1,"prod",null,1])", false},
      {"no branch", R"({"player_id":1})", false},
      {"branch null", R"({"player_id":1,"branch":null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::decode<ProfileResponse>(c.body).ok(), c.ok);
  }
}

TEST(SignInAnswers, NicknameRule) {
  // Trimming covers Unicode white space such as the no-break space and the ideographic space, at
  // the ends only, so "Two words" keeps its inner blank. A name with nothing left becomes none,
  // the same result as no name at all.
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> kept;
  } cases[] = {
      {"Aster", "Aster"},
      {"  Aster  ", "Aster"},
      {"\t\u00a0Two words\u3000\n", "Two words"},
      {"\u2003\u2028", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Keeps a missing name apart from an empty one in the failure output.
    SCOPED_TRACE(c.given.value_or("<none>"));
    EXPECT_EQ(nickname_rule(c.given), c.kept);
  }
}

TEST(ChatBase, AddressRule) {
  struct Case {
    const char* name;
    std::optional<std::string> chat;
    std::optional<std::string> news;
    const char* url;
  } cases[] = {
      {"chat base set", "http://chat.example/", "http://news.example", "http://chat.example/api/player/login"},
      {"chat base set but empty", "", "http://news.example", "/api/player/login"},
      {"news base with three slashes", std::nullopt, "http://news.example///", "http://news.example/api/player/login"},
      {"a blank after the slash stays", "http://chat.example/ ", std::nullopt,
       "http://chat.example/ /api/player/login"},
      {"only slashes", "///", std::nullopt, "/api/player/login"},
      {"not UTF-8 counts as unset", "http://\xff.example", "http://news.example/",
       "http://news.example/api/player/login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // chat_api_url takes only the path, so the bases reach it through the environment. Both
    // variables are given for each row, with none meaning unset, so that a value from outside the
    // test cannot decide the result.
    test::ScopedEnv chat("VANTOREL_CHAT_API_BASE", c.chat);
    test::ScopedEnv news("VANTOREL_NEWS_API_BASE", c.news);
    EXPECT_EQ(chat_api_url("/api/player/login"), c.url);
  }
}

TEST(ChatBase, BranchHeaderOnTestAndDevOnly) {
  // The loop includes the two branches that get no header, since PublicTest must behave like Prod
  // here and not like Test.
  for (Branch b : {Branch::Prod, Branch::PublicTest, Branch::Test, Branch::Dev}) {
    SCOPED_TRACE(std::string(branch_name(b)));
    net::Headers headers;
    add_branch_header(headers, b);
    if (b == Branch::Test || b == Branch::Dev) {
      // The count is checked with ASSERT because the next lines index the first header.
      ASSERT_EQ(headers.size(), 1u);
      EXPECT_EQ(headers[0].first, "X-Vantorel-Branch-Token");
      // The expected value comes from the same lookup, so this pins which token is sent, not its
      // text.
      EXPECT_EQ(headers[0].second, branch_access_token(b).value());
    } else {
      EXPECT_TRUE(headers.empty());
    }
  }
}
