// The texts of the chat module: refusal texts, backend bytes made UTF-8, log excerpts, and what
// of an answer the page may see.
#include <gtest/gtest.h>

#include <string>

#include "chat/answer.h"
#include "chat/page_filter.h"
#include "chat/text.h"
#include "support/settings_env.h"

using namespace vl;
using namespace vl::chat;

namespace {
// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";
}

TEST(ChatTexts, RefusalText) {
  struct Case {
    long status;
    std::string body;
    std::string text;
  };
  // A readable detail gives "code: message", with "error" for a missing or null code and nothing
  // for a missing message. The status shows up only in the fallback, which repeats the body.
  // Arrays are read by position: in [["c",null]] the outer one is the envelope and the inner one
  // the detail. The inner one needs both elements, so [["c"]] falls back.
  const Case cases[] = {
      {403, R"({"detail":{"code":"chat_banned","message":"You are banned"}})", "chat_banned: You are banned"},
      {400, R"({"detail":{}})", "error: "},
      {400, R"({"detail":{"code":null,"message":"m"}})", "error: m"},
      {400, R"({"detail":{"code":"c"}})", "c: "},
      {400, R"({"detail":{"code":"c","message":"m","extra":[1]},"other":{}})", "c: m"},
      {400, R"({"detail":["c","m"]})", "c: m"},
      {400, R"([["c",null]])", "c: "},
      {400, R"([null])", "chat http 400: [null]"},
      {400, R"([["c"]])", R"(chat http 400: [["c"]])"},
      {400, R"([])", "chat http 400: []"},
      {400, R"([{"code":"c"},1])", R"(chat http 400: [{"code":"c"},1])"},
      {401, "", "chat http 401: "},
      {503, "Service Unavailable", "chat http 503: Service Unavailable"},
      {500, R"({"detail":null})", R"(chat http 500: {"detail":null})"},
      {500, R"({"error":"x"})", R"(chat http 500: {"error":"x"})"},
      {422, R"({"detail":"bad input"})", R"(chat http 422: {"detail":"bad input"})"},
      {422, R"({"detail":[{"code":"a","message":"b"}]})", R"(chat http 422: {"detail":[{"code":"a","message":"b"}]})"},
      {400, R"({"detail":{"code":"a"},"detail":{"code":"b"}})",
       R"(chat http 400: {"detail":{"code":"a"},"detail":{"code":"b"}})"},
      {400, R"({"detail":{"code":5}})", R"(chat http 400: {"detail":{"code":5}})"},
      {400, R"({"detail":{"code":"a"}} x)", R"(chat http 400: {"detail":{"code":"a"}} x)"},
      {400, "  {\"detail\":{\"code\":\"a\"}}\n", "a: "},
      {500, "bad \xFF\xFE end", "chat http 500: bad " + kFffd + kFffd + " end"},
      {500, "cut \xE2\x82", "chat http 500: cut " + kFffd},
      // Bytes that are not UTF-8 become U+FFFD before the envelope is read.
      {400, "{\"detail\":{\"code\":\"\xC3\"}}", kFffd + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(chat_http(ChatAnswer{c.status, c.body}), c.text);
  }
}

TEST(ChatTexts, LossyUtf8) {
  // One replacement stands for the longest start of a valid sequence, not for each byte. E2 82
  // could still have become a character and gives one; after ED the byte A0 is impossible, so ED
  // A0 80 gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\x80", kFffd},
      {"\xC0\xAF", kFffd + kFffd},                          // overlong lead bytes are never part of a sequence
      {"\xE2\x82", kFffd},                                  // a cut three-byte sequence is one subpart
      {"\xE2\x82x", kFffd + "x"},                           //
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xF0\x9F\x98", kFffd},
      {"a\xFFz", "a" + kFffd + "z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lossy_utf8(in), out) << in;
}

TEST(ChatTexts, LogExcerpt) {
  // Line breaks are escaped so that text from outside cannot start what looks like a new log line.
  EXPECT_EQ(log_excerpt("line\nforged INFO\r\tx\x1B[31m\x7F"), "line\\nforged INFO\\r\\tx\\u001b[31m\\u007f");
  // The literal is in two pieces because a hex escape takes every hex digit that follows, and "c1"
  // would be read as part of it.
  EXPECT_EQ(log_excerpt("\xC2\x9B"
                        "c1"),
            "\\u009bc1");
  // The dots come on top of the limit: four characters are kept and the result has seven.
  EXPECT_EQ(log_excerpt(std::string(10, 'a'), 4), "aaaa...");
  // The cut never splits a character.
  EXPECT_EQ(log_excerpt("ab\xC3\xA9", 3), "ab...");
  EXPECT_EQ(log_excerpt("ab\xFF", 10), "ab" + kFffd);
}

TEST(ChatPageFilter, IdsThePageHoldsExactly) {
  // The limit is 2^53 - 1, the largest integer up to which a double holds each one exactly. 2^53
  // itself is refused because 2^53 + 1 rounds to it.
  EXPECT_TRUE(page_safe_id(9007199254740991));
  EXPECT_TRUE(page_safe_id(-9007199254740991));
  EXPECT_FALSE(page_safe_id(9007199254740992));
  EXPECT_FALSE(page_safe_id(-9007199254740992));
  // INT64_MIN has no positive counterpart, so a check that negated the id first would overflow.
  EXPECT_FALSE(page_safe_id(INT64_MIN));
}

TEST(ChatPageFilter, MessagesOfThePlayer) {
  auto& logs = test::LogCapture::get();
  auto m = [](std::int64_t id, std::int64_t from, std::int64_t to) {
    ChatMessage x;
    x.message_id = id;
    x.sender_id = from;
    x.recipient_id = to;
    x.text = "secret text";
    return x;
  };
  const std::int64_t me = 10, peer = 20, big = 9007199254740993;
  // Message 4 involves neither side of the player, 6 has an id past the limit and 7 a sender past
  // it. Message 3 comes from a third player, and 5 goes from the player to himself.
  const std::vector<ChatMessage> in = {m(1, peer, me), m(2, me, peer),   m(3, 30, me),  m(4, 30, 40),
                                       m(5, me, me),   m(big, peer, me), m(7, big, me), m(8, peer, me)};
  const auto ids = [](const std::vector<ChatMessage>& v) {
    std::vector<std::int64_t> out;
    for (const auto& x : v) out.push_back(x.message_id);
    return out;
  };
  // The capture is shared, so records of earlier tests must go before the loop below counts on
  // them.
  logs.clear();
  EXPECT_EQ(ids(messages_for_player(in, me)), (std::vector<std::int64_t>{1, 2, 3, 5, 8}));
  // Narrower than the player's list: 3 and 5 do belong to the player but not to the exchange with
  // this peer.
  EXPECT_EQ(ids(messages_with_peer(in, me, peer)), (std::vector<std::int64_t>{1, 2, 8}));
  bool warned_about_4 = false;
  for (const auto& r : logs.records()) {
    if (r.target != kChatLog) continue;
    EXPECT_EQ(r.level, spdlog::level::warn);
    EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
    // The warning names the ids of the dropped message, while the check above makes sure its text
    // stays out of the log.
    warned_about_4 = warned_about_4 || r.message.find("message 4 from 30 to 40") != std::string::npos;
  }
  EXPECT_TRUE(warned_about_4);
}

TEST(ChatPageFilter, FriendsAndConversationsWithUnsafeIds) {
  const std::int64_t big = 9007199254740992;
  SocialSnapshot s;
  auto friend_of = [](std::int64_t id, std::string nickname) {
    FriendSummary f;
    f.player_id = id;
    f.nickname = std::move(nickname);
    f.branch = "prod";
    return f;
  };
  s.friends = {friend_of(1, "a"), friend_of(big, "b"), friend_of(-big, "c"), friend_of(1, "a")};
  // Only the ids beyond the limit in either direction go; the repeated friend 1 stays twice.
  drop_unsafe_ids(s);
  ASSERT_EQ(s.friends.size(), 2u);
  EXPECT_EQ(s.friends[0], s.friends[1]);

  ConversationsPage p;
  auto conv = [](std::int64_t peer, std::int64_t msg_id, std::int64_t from) {
    Conversation c;
    c.peer_id = peer;
    c.last_message.message_id = msg_id;
    c.last_message.sender_id = from;
    return c;
  };
  // Each middle entry has one id too large, in turn the peer, the message and the sender. Any one
  // of them removes the whole conversation, which leaves peers 2 and 5 in order.
  p.conversations = {conv(2, 5, 2), conv(big, 5, 2), conv(3, big, 3), conv(4, 6, big), conv(5, 7, 5)};
  drop_unsafe_ids(p);
  ASSERT_EQ(p.conversations.size(), 2u);
  EXPECT_EQ(p.conversations[0].peer_id, 2);
  EXPECT_EQ(p.conversations[1].peer_id, 5);
}
