// The chat commands through the launcher's dispatch, against the dev backend's chat API, with a
// player signed in for real (sign-in request, account vault in the Secret Service).
#include <gtest/gtest.h>

#include <string>

#include "auth/accounts.h"
#include "build_config.h"
#include "commands/table.h"
#include "desktop/headless.h"
#include "support/auth_backend.h"
#include "support/chat_backend.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"
#include "util/json_record.h"

using namespace vl;
using namespace std::chrono_literals;
using test::ChatBackend;
using test::DevBackend;
using test::Reply;

namespace {

constexpr const char* kUnavailable = "chat is unavailable (developer mode + test branch required)";
constexpr const char* kNotSignedIn = "not signed in for this branch";
constexpr std::int64_t kMe = 1001, kPeer = 1002;

// Members are built in the order written and destroyed in reverse. auth, chat and base all take
// something from api, so api has to stay above them, and app stays last so that it starts with the
// home and the chat address in place and goes away before them.
struct ChatEnv {
  test::TempHome home;
  DevBackend api;
  test::AuthRoutes auth{api};
  ChatBackend chat{api};
  test::ScopedEnv base{"VANTOREL_CHAT_API_BASE", api.base_url()};
  test::LauncherApp app;

  ChatEnv() { auth.add_default_accounts(); }

  // Signs the account in on the effective branch and lets the chat API know its token.
  void sign_in(const char* email, std::int64_t player, const std::string& branch = "prod") {
    // The ASSERT leaves only this helper, not the test that called it: after a failed login the
    // token is not registered with the chat API, and the test runs on and fails at its chat calls
    // too. The player argument must be the id of the account behind email, as the token is looked
    // up by it once the login is done.
    auto r = test::dispatch(app, "player_login", {{"email", email}, {"password", "pw"}});
    ASSERT_TRUE(r.ok()) << r.error();
    chat.add_player(auth.token_of(player), player, branch);
  }
  std::string token(std::int64_t player) const { return auth.token_of(player); }

  Result<Json> call(const std::string& cmd, Json args = Json::object()) { return test::dispatch(app, cmd, args); }
  // The compact answer text, or "error: <text>".
  std::string answer(const std::string& cmd, Json args = Json::object()) {
    // Success and failure both become one string, so a test can compare the whole answer at once.
    // The key order is part of that text, and a field that moves breaks the comparison.
    auto r = call(cmd, std::move(args));
    return r ? json::write_compact(*r) : "error: " + r.error();
  }
  std::size_t chat_requests() const {
    std::size_t n = 0;
    // rfind with position 0 can match at the start of the path and nowhere else, which makes it a
    // prefix test. Its bool adds 1 or 0, so sign-in requests under other paths do not count.
    for (const auto& r : api.requests()) n += r.path.rfind("/api/chat/", 0) == 0;
    return n;
  }
};

// Stays above kCommands, which copies it: within one source file such objects are initialised from
// top to bottom, and the copy would otherwise be taken from an object not yet built.
const Json kSend = {{"recipientId", kPeer}, {"text", "hi"}, {"clientId", "c-1"}};

// Every chat command with valid arguments.
const std::pair<const char*, Json> kCommands[] = {
    {"chat_send", kSend},
    {"chat_history", {{"peerId", kPeer}}},
    {"chat_conversations", Json::object()},
    {"chat_social", Json::object()},
    {"chat_ack", {{"peerId", kPeer}, {"upToMessageId", 1}}},
};

}  // namespace

TEST(ChatCommands, WhereChatCanBeUsedAndWithWhichAccount) {
  struct Case {
    const char* what;
    Branch stored;
    bool unlocked;
    bool signed_in;
    // Kept apart from error because the two can differ: in prod with nobody signed in, chat counts
    // as available while the request commands still fail with kNotSignedIn.
    bool available;
    const char* error;                         // of every request command; none: they succeed
    std::optional<std::string> branch_header;  // what the requests carry
  };
  const Case cases[] = {
      {"public test", Branch::PublicTest, true, false, false, kUnavailable, std::nullopt},
      {"prod, nobody signed in", Branch::Prod, false, false, true, kNotSignedIn, std::nullopt},
      {"prod, signed in", Branch::Prod, false, true, true, nullptr, std::nullopt},
      {"test while developer mode is locked chats as prod", Branch::Test, false, true, true, nullptr, std::nullopt},
      {"test while developer mode is unlocked", Branch::Test, true, true, true, nullptr,
       std::string(build::kBranchTokenTest)},
      {"dev while developer mode is unlocked", Branch::Dev, true, true, true, nullptr,
       std::string(build::kBranchTokenDev)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment for each row, so that neither the stored branch nor the signed-in account
    // of one row carries over to the next.
    ChatEnv env;
    test::store_branch(c.stored, c.unlocked);
    // The branch the launcher is expected to act on, worked out here so that the token is
    // registered for the same one. Test stored with developer mode locked gives Prod, Test
    // unlocked stays Test, and PublicTest stays as it is whatever the lock says.
    const Branch effective = c.stored == Branch::PublicTest              ? Branch::PublicTest
                             : (!c.unlocked && c.stored != Branch::Prod) ? Branch::Prod
                                                                         : c.stored;
    if (c.signed_in) env.sign_in("a@b.c", kMe, std::string(branch_name(effective)));
    // Drops the sign-in traffic, so the checks below see what the chat commands themselves sent.
    env.api.clear_requests();

    auto available = env.call("is_chat_available");
    ASSERT_TRUE(available.ok());
    EXPECT_EQ(*available, Json(c.available));
    for (const auto& [cmd, args] : kCommands) {
      auto r = env.call(cmd, args);
      if (c.error) {
        ASSERT_FALSE(r.ok()) << cmd;
        EXPECT_EQ(r.error(), c.error) << cmd;
      } else {
        EXPECT_TRUE(r.ok()) << cmd << ": " << r.error();
      }
    }
    // The refusal has to come before the network: a command that asked the backend first and then
    // failed with the right text would be caught here.
    if (c.error) {
      EXPECT_EQ(env.chat_requests(), 0u);
    }
    for (const auto& r : env.api.requests()) {
      if (r.path.rfind("/api/chat/", 0) != 0) continue;
      EXPECT_EQ(r.header("authorization"), "Bearer " + env.token(kMe)) << r.path;
      // Both sides are optionals, so a row with nullopt demands that the header is absent, not
      // merely empty.
      EXPECT_EQ(r.header("x-vantorel-branch-token"), c.branch_header) << r.path;
    }
  }
}

TEST(ChatCommands, SendAndAckWriteExactBodies) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  env.api.clear_requests();

  // Mixes a two-byte UTF-8 letter, quotes and a newline: in the request body below the quotes and
  // the newline must be escaped, while the letter goes out as its raw bytes.
  const std::string text = "h\xC3\xA9 \"q\"\n";
  auto sent = env.answer("chat_send", {{"recipientId", kPeer}, {"text", text}, {"clientId", "c-1"}});
  EXPECT_EQ(
      sent,
      R"({"client_id":"c-1","message_id":1,"branch":"prod","sender_id":1001,"recipient_id":1002,"created_at":"2026-12-16T12:00:00Z","duplicate":false})");
  // The page resends a message it is unsure of: the backend knows it by its client id.
  auto again = env.answer("chat_send", {{"recipientId", kPeer}, {"text", text}, {"clientId", "c-1"}});
  EXPECT_EQ(
      again,
      R"({"client_id":"c-1","message_id":1,"branch":"prod","sender_id":1001,"recipient_id":1002,"created_at":"2026-12-16T12:00:00Z","duplicate":true})");
  EXPECT_EQ(env.chat.messages().size(), 1u);

  // The whole 64-bit range goes to the backend; a cursor beyond what the page holds exactly
  // does not come back to it.
  auto acked_safe = env.answer("chat_ack", {{"peerId", kPeer}, {"upToMessageId", 9007199254740991}});
  EXPECT_EQ(acked_safe, R"({"branch":"prod","peer_id":1002,"last_read_message_id":9007199254740991,"unread_count":0})");
  // The greatest signed 64-bit value. The command fails on the answer, not on the argument, so
  // this request still reaches the backend and is the second of the two acks counted below.
  auto acked = env.answer("chat_ack", {{"peerId", kPeer}, {"upToMessageId", 9223372036854775807}});
  EXPECT_EQ(acked, "error: chat: the answer holds an id beyond what the page holds exactly");

  const auto sends = env.api.requests_for(test::kChatSendPath);
  // Must stop the test on a mismatch, since the table below indexes into both lists.
  ASSERT_EQ(sends.size(), 2u);
  const auto acks = env.api.requests_for(test::kChatAckPath);
  ASSERT_EQ(acks.size(), 2u);
  const std::pair<test::RecordedRequest, std::string> bodies[] = {
      {sends[0], "{\"client_id\":\"c-1\",\"recipient_id\":1002,\"text\":\"h\xC3\xA9 \\\"q\\\"\\n\"}"},
      {acks[1], R"({"peer_id":1002,"up_to_message_id":9223372036854775807})"},
  };
  for (const auto& [r, body] : bodies) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("authorization"), "Bearer " + env.token(kMe));
    EXPECT_FALSE(r.header("x-vantorel-branch-token"));
    // Beside what HTTP itself needs, the launcher sets these two headers and no other.
    std::vector<std::string> names;
    for (const auto& [name, _] : r.headers) {
      if (name != "host" && name != "content-length" && name != "accept") names.push_back(name);
    }
    // Compared as a list, so an extra header, a missing one or a repeated one fails.
    EXPECT_EQ(names, (std::vector<std::string>{"authorization", "content-type"}));
  }
}

TEST(ChatCommands, HistoryQueriesAndPages) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  env.chat.set_page_size(2);
  // Even i is the peer writing to the player, odd i the reverse, which gives ids 1 to 5 in both
  // directions. With two messages a page the conversation splits into 4-5, 2-3 and 1.
  for (int i = 0; i < 5; ++i) env.chat.post(i % 2 ? kMe : kPeer, i % 2 ? kPeer : kMe, "m" + std::to_string(i));
  // The newest message of all, yet not part of this conversation: if history did not filter by
  // both players it would push 4 off the first page.
  env.chat.post(kPeer, 1003, "between two others");
  env.api.clear_requests();

  struct Case {
    Json args;
    std::string query;
    std::vector<std::int64_t> ids;
    // The oldest id on the page while older messages remain, else null. Page 4-5 gives 4, asking
    // before 4 gives 2-3 and cursor 2, and asking before 2 gives message 1 and null. has_more is
    // expected to agree with it.
    Json next_cursor;
  };
  const Case cases[] = {
      {{{"peerId", kPeer}}, "peer_id=1002", {4, 5}, 4},
      {{{"peerId", kPeer}, {"before", nullptr}}, "peer_id=1002", {4, 5}, 4},
      {{{"peerId", kPeer}, {"before", 4}}, "peer_id=1002&before=4", {2, 3}, 2},
      {{{"peerId", kPeer}, {"before", 2}}, "peer_id=1002&before=2", {1}, nullptr},
      {{{"peerId", kPeer}, {"before", 0}}, "peer_id=1002&before=0", {}, nullptr},
      {{{"peerId", -7}, {"before", -3}}, "peer_id=-7&before=-3", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Needed in each pass, as the check below expects exactly one history request.
    env.api.clear_requests();
    auto r = env.call("chat_history", c.args);
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::int64_t> ids;
    for (const auto& m : (*r)["messages"]) ids.push_back(m["message_id"]);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ((*r)["next_cursor"], c.next_cursor);
    EXPECT_EQ((*r)["has_more"], !c.next_cursor.is_null());
    const auto sent = env.api.requests_for(test::kChatHistoryPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_EQ(sent[0].body, "");
    std::vector<std::string> names;
    for (const auto& [name, _] : sent[0].headers) {
      // content-length is not skipped here, unlike for the POST commands: a GET without a body
      // should not carry one.
      if (name != "host" && name != "accept") names.push_back(name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"authorization"});
  }

  // Only messages between the player and the asked peer reach the page.
  env.api.script_once(
      test::kChatHistoryPath,
      Reply::json({{"branch", "prod"},
                   {"peer_id", kPeer},
                   {"messages", {env.chat.messages()[0], env.chat.messages()[5], env.chat.messages()[1]}}}));
  auto filtered = env.call("chat_history", {{"peerId", kPeer}});
  ASSERT_TRUE(filtered.ok());
  // The scripted answer holds three messages. The first two posts run between the player and the
  // peer, one each way, and stay; the sixth went from the peer to 1003 and is dropped by the
  // launcher.
  EXPECT_EQ(filtered->at("messages").size(), 2u);
}

TEST(ChatCommands, ConversationsAndSocialAnswerTheDeclaredLayout) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  env.chat.post(kPeer, kMe, "hello");
  // "mood" is not part of the declared layout and must not show up in the answer. The second
  // friend's id is 2^53 + 1, so that whole entry is left out while the first one stays.
  env.chat.set_friends(kMe, Json::array({{{"player_id", kPeer}, {"nickname", "Bo"}, {"branch", "prod"}, {"mood", "x"}},
                                         {{"player_id", 9007199254740993}, {"nickname", "Far"}, {"branch", "prod"}}}));
  EXPECT_EQ(
      env.answer("chat_social"),
      R"({"branch":"prod","player_id":1001,"friends":[{"player_id":1002,"nickname":"Bo","branch":"prod","online":false,"last_seen":null,"unread_count":0}],"chat_banned":false})");
  EXPECT_EQ(
      env.answer("chat_conversations"),
      R"({"branch":"prod","conversations":[{"branch":"prod","peer_id":1002,"last_message":{"message_id":1,"client_id":"posted-1","branch":"prod","sender_id":1002,"recipient_id":1001,"text":"hello","created_at":"2026-12-16T12:00:00Z"},"unread_count":1}]})");
}

// Ids the page would round (beyond 2^53 - 1 either way) never reach it: a single record that
// holds one fails with a text, a history cursor is left out (the page pages by its oldest
// message), as lists leave such friends, conversations and messages out.
TEST(ChatCommands, AnswersWithIdsThePageCannotHold) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  // 9007199254740993, the first whole number a double cannot hold: it would be rounded to
  // 9007199254740992. Its negative is tried as well, since the limit applies on both sides of
  // zero.
  const std::int64_t far = (std::int64_t{1} << 53) + 1;
  const std::string refused = "error: chat: the answer holds an id beyond what the page holds exactly";
  // Leaves out "duplicate" on purpose of no row: the last case shows that a missing one is
  // answered as false.
  auto ack = [](std::int64_t message, std::int64_t sender, std::int64_t recipient) {
    return Reply::json({{"client_id", "c-1"},
                        {"message_id", message},
                        {"branch", "prod"},
                        {"sender_id", sender},
                        {"recipient_id", recipient},
                        {"created_at", "2026-12-16T12:00:00Z"}});
  };
  auto cursor = [](std::int64_t peer, std::int64_t last_read) {
    return Reply::json(
        {{"branch", "prod"}, {"peer_id", peer}, {"last_read_message_id", last_read}, {"unread_count", 0}});
  };
  struct Case {
    const char* name;
    const char* path;
    Reply reply;
    const char* cmd;
    Json args;
    std::string answer;
  } cases[] = {
      {"an ack's message id", test::kChatSendPath, ack(far, kMe, kPeer), "chat_send", kSend, refused},
      {"an ack's sender", test::kChatSendPath, ack(5, -far, kPeer), "chat_send", kSend, refused},
      {"an ack's recipient", test::kChatSendPath, ack(5, kMe, far), "chat_send", kSend, refused},
      {"a cursor's message", test::kChatAckPath, cursor(kPeer, far), "chat_ack",
       Json{{"peerId", kPeer}, {"upToMessageId", 1}}, refused},
      {"a cursor's peer", test::kChatAckPath, cursor(far, 1), "chat_ack", Json{{"peerId", kPeer}, {"upToMessageId", 1}},
       refused},
      {"the snapshot's player", test::kChatSocialPath,
       Reply::json({{"branch", "prod"}, {"player_id", far}, {"friends", Json::array()}}), "chat_social", Json::object(),
       refused},
      {"a history cursor", test::kChatHistoryPath,
       Reply::json({{"branch", "prod"},
                    {"peer_id", kPeer},
                    {"messages", Json::array()},
                    {"next_cursor", far},
                    {"has_more", true}}),
       "chat_history", Json{{"peerId", kPeer}},
       R"({"branch":"prod","peer_id":1002,"messages":[],"next_cursor":null,"has_more":true})"},
      {"ids at the edge pass", test::kChatSendPath, ack(9007199254740991, kMe, -9007199254740991), "chat_send", kSend,
       R"({"client_id":"c-1","message_id":9007199254740991,"branch":"prod","sender_id":1001,"recipient_id":-9007199254740991,"created_at":"2026-12-16T12:00:00Z","duplicate":false})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the place of the backend's own answer for one request, so it must be set right before
    // the command that uses it up.
    env.api.script_once(c.path, c.reply);
    EXPECT_EQ(env.answer(c.cmd, c.args), c.answer);
  }
}

TEST(ChatCommands, RefusalsAndBadAnswers) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  Reply big_refusal = Reply::text(std::string(1 << 20, 'x'), 500);
  // Well-formed JSON of a little over 9 MiB, so that it is the size and not the syntax that makes
  // the command fail.
  Reply huge_answer = Reply::text(R"({"branch":"prod","player_id":1,"pad":")" + std::string(9 << 20, 'p') + "\"}");
  struct Case {
    const char* what;
    Reply reply;
    std::string error;
  };
  // Three forms of error text are told apart: a refusal envelope gives "code: text", with "error"
  // standing in for a missing code; another failed status gives "chat http", the status and the
  // body; a success status whose body does not decode gives one fixed text.
  const Case cases[] = {
      {"envelope", test::chat_refusal(403, "chat_banned", "You are banned from chat"),
       "chat_banned: You are banned from chat"},
      {"envelope with an empty detail", Reply::text(R"({"detail":{}})", 400), "error: "},
      {"401 without a body", Reply::empty(401), "chat http 401: "},
      {"not JSON", Reply::text("Bad Gateway", 502), "chat http 502: Bad Gateway"},
      {"bytes that are not UTF-8", Reply::text("oops \xFF!", 500), "chat http 500: oops \xEF\xBF\xBD!"},
      {"a long refusal is read up to 64 KiB", big_refusal, "chat http 500: " + std::string(64 << 10, 'x')},
      {"204", Reply::empty(204), "error decoding response body"},
      {"200 without a body", Reply::text("", 200), "error decoding response body"},
      {"200 with incomplete JSON", Reply::text(R"({"branch":"prod",)", 200), "error decoding response body"},
      {"200 with another record", Reply::json({{"branch", "prod"}}), "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.api.script_once(test::kChatSocialPath, c.reply);
    auto r = env.call("chat_social");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // A success body past 8 MiB is not read to its end.
  env.api.script_once(test::kChatSocialPath, huge_answer);
  auto r = env.call("chat_social");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("exceeds the limit"), std::string::npos) << r.error();

  // A refused token does not sign the player out.
  auto session = env.call("get_player_session");
  ASSERT_TRUE(session.ok());
  // The 401 among the cases above is what could have ended the session.
  EXPECT_EQ((*session)["player_id"], kMe);
}

TEST(ChatCommands, ArgumentsAreCheckedBeforeAnythingIsSent) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  env.api.clear_requests();
  // Covers missing, null and wrongly typed values. 9223372036854775808 is one more than a signed
  // 64-bit id can hold, and 1e3 is refused although it is a whole number, because it is written as
  // a floating-point value.
  const std::pair<const char*, Json> cases[] = {
      {"chat_send", {{"text", "hi"}, {"clientId", "c"}}},
      {"chat_send", {{"recipientId", 1.5}, {"text", "hi"}, {"clientId", "c"}}},
      {"chat_send", {{"recipientId", "1002"}, {"text", "hi"}, {"clientId", "c"}}},
      {"chat_send", {{"recipientId", 9223372036854775808u}, {"text", "hi"}, {"clientId", "c"}}},
      {"chat_send", {{"recipientId", kPeer}, {"text", nullptr}, {"clientId", "c"}}},
      {"chat_send", {{"recipientId", kPeer}, {"text", "hi"}}},
      {"chat_history", {{"before", 3}}},
      {"chat_history", {{"peerId", kPeer}, {"before", "3"}}},
      {"chat_ack", {{"peerId", kPeer}}},
      {"chat_ack", {{"peerId", kPeer}, {"upToMessageId", 1e3}}},
  };
  for (const auto& [cmd, args] : cases) {
    auto r = env.call(cmd, args);
    ASSERT_FALSE(r.ok()) << cmd << " " << args.dump();
    EXPECT_EQ(r.error().rfind("invalid args `", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(std::string("command `") + cmd + "`"), std::string::npos) << r.error();
  }
  // Has to come before the valid send below, which does reach the backend.
  EXPECT_EQ(env.chat_requests(), 0u);
  // Nothing beyond the types is checked: an empty text to player 0 goes out.
  EXPECT_TRUE(env.call("chat_send", {{"recipientId", 0}, {"text", ""}, {"clientId", ""}}).ok());
}

TEST(ChatCommands, OfflineOrWithoutAnAddressTheClientsTextIsTheAnswer) {
  ChatEnv env;
  env.sign_in("a@b.c", kMe);
  {
    DevBackend gone;
    // Taken while the server still runs; once it is stopped, the address is a real one where
    // nobody answers.
    const std::string url = gone.base_url();
    gone.stop();
    // Replaces the address after the app was built, so the launcher has to read it at each call.
    // The two trailing slashes must be trimmed: the expected error shows a single one before
    // "api".
    test::ScopedEnv base("VANTOREL_CHAT_API_BASE", url + "//");
    auto r = env.call("chat_send", kSend);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("error sending request for url (" + url + "/api/chat/send)", 0), 0u) << r.error();
  }
  {
    test::ScopedEnv base("VANTOREL_CHAT_API_BASE", "");
    // The two commands word the same missing address differently: history is compared whole, the
    // send below by the start of its text.
    auto history = env.call("chat_history", {{"peerId", kPeer}});
    ASSERT_FALSE(history.ok());
    EXPECT_EQ(history.error(), "relative URL without a base");
    auto send = env.call("chat_send", kSend);
    ASSERT_FALSE(send.ok());
    EXPECT_EQ(send.error().rfind("invalid url", 0), 0u) << send.error();
  }
}
