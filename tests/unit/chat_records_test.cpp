// The chat records: what each answer body decodes to, written back as the page receives it, and
// the two request bodies the launcher writes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "chat/records.h"

using namespace vl;
using namespace vl::chat;

namespace {

// A decoder that writes the record back the way the page gets it; none when decoding fails.
using Reader = std::function<std::optional<std::string>(std::string_view)>;

// Wraps a parse function given by pointer and finds the record type from its return type. The
// lambda copies the pointer, so the resulting Reader can outlive this call, as the constants below
// need.
template <class M>
Reader reader(Result<M> (*parse)(std::string_view)) {
  return [parse](std::string_view body) -> std::optional<std::string> {
    auto r = parse(body);
    if (!r) return std::nullopt;
    return write_record(*r);
  };
}
// For records decoded directly, without a parse function of their own. Nothing in the arguments
// reveals the type, so it must be named, as in reader<ChatMessage>().
template <class M>
Reader reader() {
  return [](std::string_view body) -> std::optional<std::string> {
    auto r = json::decode<M>(body);
    // A failed decode becomes none and its reason is dropped, so these tests fix what is refused
    // but not the error text.
    if (!r) return std::nullopt;
    return write_record(*r);
  };
}

// The tables hold pointers to these readers. They live at namespace scope so that the pointers
// stay valid while a table runs.
const Reader kMessage = reader<ChatMessage>();
const Reader kAck = reader(&parse_message_ack);
const Reader kHistory = reader(&parse_message_history_page);
const Reader kUnread = reader(&parse_unread_cursor);
const Reader kBatch = reader(&parse_receive_batch);
const Reader kFriend = reader<FriendSummary>();
const Reader kSocial = reader(&parse_social_snapshot);
const Reader kConversation = reader<Conversation>();
const Reader kConversations = reader(&parse_conversations_page);

// The members of a message, as raw JSON values.
const std::vector<std::pair<std::string, std::string>> kMsgMembers = {
    {"message_id", "1"},
    {"client_id", R"("c1")"},
    {"branch", R"("prod")"},
    {"sender_id", "2"},
    {"recipient_id", "3"},
    {"text", R"("hi")"},
    {"created_at", R"("2026-01-01T00:00:00Z")"},
};

// The message with one member's raw value replaced, or left out (value none).
std::string msg_with(std::string_view key, std::optional<std::string_view> value) {
  // The members go out in list order, which is also the order the record writer uses. Hence the
  // result can serve both as a body and as the expected text. A key that is not in the list
  // changes nothing.
  std::string out = "{";
  for (const auto& [k, v] : kMsgMembers) {
    std::string_view raw = v;
    if (k == key) {
      // Leaving out is different from writing null, and many rows depend on that difference.
      if (!value) continue;
      raw = *value;
    }
    // The comma depends on what has been written, not on the position in the list. Without
    // message_id, the first member, the text therefore starts {"client_id" and has no stray comma.
    if (out.size() > 1) out += ',';
    out += '"' + k + "\":" + std::string(raw);
  }
  return out + "}";
}
std::string without(std::string_view key) { return msg_with(key, std::nullopt); }

// No member has an empty key, so this is the complete message. It is built at start-up from
// kMsgMembers, which must stay defined above it in this file.
const std::string kMsg = msg_with("", std::nullopt);
// The same seven values by position. It has to match kMsgMembers by hand, because rows expect it
// to be written back as kMsg.
const std::string kMsgArray = R"([1,"c1","prod",2,3,"hi","2026-01-01T00:00:00Z"])";

// The expected text is the record as rewritten, so it shows filled-in defaults, dropped keys and
// the fixed key order, and not the form in which the body arrived.
struct Case {
  const char* what;
  const Reader* read;
  std::string body;
  std::optional<std::string> written;  // none: the body does not decode
};

// Reader results and expectations are both optional, so one comparison covers success and failure.
// The body is traced too, since several rows differ only in one raw value. A failed row does not
// stop the later ones.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.body);
    EXPECT_EQ((*c.read)(c.body), c.written);
  }
}

const std::optional<std::string> kFails = std::nullopt;

}  // namespace

TEST(ChatRecords, MessagesAndIntegers) {
  // All seven members are required and an array must have exactly seven elements. Ids cover the
  // whole int64 range but have to be written as plain integers: 7.0 and 1e3 are refused although
  // their values are whole. A repeated key fails even when both values agree. Rows that add a key
  // drop the opening brace with substr(1), or insert at offset 1, just behind it.
  run({
      {"object form", &kMessage, kMsg, kMsg},
      {"array form of seven", &kMessage, kMsgArray, kMsg},
      {"array of six", &kMessage, R"([1,"c1","prod",2,3,"hi"])", kFails},
      {"array of eight", &kMessage, R"([1,"c1","prod",2,3,"hi","t",4])", kFails},
      {"keys in another order, extra keys of any value dropped", &kMessage,
       R"({"created_at":"2026-01-01T00:00:00Z","x":{"a":[1,null]},"text":"hi","recipient_id":3,"y":null,"sender_id":2,"branch":"prod","z":[],"client_id":"c1","message_id":1})",
       kMsg},
      {"malformed value under an unknown key", &kMessage, R"({"x":[1,}, )" + kMsg.substr(1), kFails},
      {"largest id", &kMessage, msg_with("message_id", R"(9223372036854775807)"),
       msg_with("message_id", R"(9223372036854775807)")},
      {"smallest id", &kMessage, msg_with("message_id", R"(-9223372036854775808)"),
       msg_with("message_id", R"(-9223372036854775808)")},
      {"id one past the largest", &kMessage, msg_with("message_id", R"(9223372036854775808)"), kFails},
      {"id one below the smallest", &kMessage, msg_with("message_id", R"(-9223372036854775809)"), kFails},
      {"negative id kept", &kMessage, msg_with("sender_id", R"(-5)"), msg_with("sender_id", R"(-5)")},
      {"id with a fraction", &kMessage, msg_with("message_id", R"(7.0)"), kFails},
      {"id with an exponent", &kMessage, msg_with("message_id", R"(1e3)"), kFails},
      {"id as a string of digits", &kMessage, msg_with("message_id", R"("7")"), kFails},
      {"id as true", &kMessage, msg_with("message_id", R"(true)"), kFails},
      {"id as null", &kMessage, msg_with("message_id", R"(null)"), kFails},
      {"created_at as a number", &kMessage, msg_with("created_at", R"(1700000000)"), kFails},
      {"text as null", &kMessage, msg_with("text", R"(null)"), kFails},
      {"missing created_at", &kMessage, without("created_at"), kFails},
      {"missing client_id", &kMessage, without("client_id"), kFails},
      {"key differing in letter case is another key", &kMessage, without("branch").insert(1, R"("Branch":"prod",)"),
       kFails},
      {"repeated key with the same value", &kMessage, R"({"message_id":1,)" + kMsg.substr(1), kFails},
  });
}

TEST(ChatRecords, WholeBodyRules) {
  // The shortest accepted body of this record, so the rows can vary what surrounds it. The
  // expected text gains the two counters, both 0 by default.
  const std::string unread = R"({"branch":"prod","peer_id":5})";
  const std::string unread_out = R"({"branch":"prod","peer_id":5,"last_read_message_id":0,"unread_count":0})";
  // Only space, tab, carriage return and line feed may stand around the value, as JSON defines
  // white space, which is why a form feed or a byte-order mark fails. A key in the wrong letter
  // case is an unknown key: for the optional Unread_Count:9 the record still decodes, with the
  // default 0.
  run({
      {"white space around", &kUnread, " \t\r\n" + unread + "\n  \r\n", unread_out},
      {"another character after", &kUnread, unread + " x", kFails},
      {"a second object after", &kUnread, unread + unread, kFails},
      {"a form feed is not white space", &kUnread, unread + "\f", kFails},
      {"byte-order mark", &kUnread, "\xEF\xBB\xBF" + unread, kFails},
      {"empty body", &kUnread, "", kFails},
      {"only white space", &kUnread, "  \n", kFails},
      {"null", &kUnread, "null", kFails},
      {"a number", &kUnread, "5", kFails},
      {"a string", &kUnread, R"("prod")", kFails},
      {"true", &kUnread, "true", kFails},
      {"incomplete", &kUnread, R"({"branch":"prod","peer_id":)", kFails},
      {"key differing in letter case skipped", &kUnread, R"({"branch":"prod","peer_id":5,"Unread_Count":9})",
       unread_out},
  });
}

TEST(ChatRecords, AnswersWithDefaults) {
  // Six elements, with the optional duplicate left out. The ack puts client_id before message_id,
  // the reverse of a message, so the two array forms are not interchangeable.
  const std::string ack6 = R"(["c9",10,"prod",2,3,"2026-01-01T00:00:00Z"])";
  // Ends in false}, which is six characters. The row with duplicate true cuts those six and
  // appends true} to get its expected text.
  const std::string ack_out =
      R"({"client_id":"c9","message_id":10,"branch":"prod","sender_id":2,"recipient_id":3,"created_at":"2026-01-01T00:00:00Z","duplicate":false})";
  // Rows add a member by cutting the closing brace and appending the rest.
  const std::string ack_obj =
      R"({"client_id":"c9","message_id":10,"branch":"prod","sender_id":2,"recipient_id":3,"created_at":"2026-01-01T00:00:00Z"})";
  // What a history page becomes when only branch and peer are given. The absent cursor is written
  // as null and not left out, so the key is there in the written page.
  const std::string empty_page = R"({"branch":"prod","peer_id":5,"messages":[],"next_cursor":null,"has_more":false})";
  // A member that has a default may be absent but not null. The exception is next_cursor, where
  // null means none; it still counts as present, so a later number under the same key is a repeat
  // and fails. Values are not range checked: a cursor of -3 and an unread count of -1 pass
  // through. One faulty message fails the whole page, so no partial list comes back.
  run({
      {"ack without duplicate", &kAck, ack_obj, ack_out},
      {"ack with duplicate null", &kAck, ack_obj.substr(0, ack_obj.size() - 1) + R"(,"duplicate":null})", kFails},
      {"ack with duplicate true", &kAck, ack_obj.substr(0, ack_obj.size() - 1) + R"(,"duplicate":true})",
       ack_out.substr(0, ack_out.size() - 6) + "true}"},
      {"ack array of six", &kAck, ack6, ack_out},
      {"ack array of seven", &kAck, ack6.substr(0, ack6.size() - 1) + ",false]", ack_out},
      {"ack array of five", &kAck, R"(["c9",10,"prod",2,3])", kFails},
      {"ack array of eight", &kAck, ack6.substr(0, ack6.size() - 1) + ",false,1]", kFails},

      {"history with branch and peer only", &kHistory, R"({"branch":"prod","peer_id":5})", empty_page},
      {"history as a two-element array", &kHistory, R"(["prod",5])", empty_page},
      {"history next_cursor null reads as absent", &kHistory, R"({"next_cursor":null,"branch":"prod","peer_id":5})",
       empty_page},
      {"history next_cursor given", &kHistory, R"({"branch":"prod","peer_id":5,"next_cursor":-3,"has_more":true})",
       R"({"branch":"prod","peer_id":5,"messages":[],"next_cursor":-3,"has_more":true})"},
      {"history next_cursor null then a number", &kHistory,
       R"({"branch":"prod","peer_id":5,"next_cursor":null,"next_cursor":3})", kFails},
      {"history has_more null", &kHistory, R"({"branch":"prod","peer_id":5,"has_more":null})", kFails},
      {"history messages null", &kHistory, R"({"branch":"prod","peer_id":5,"messages":null})", kFails},
      {"history messages an object", &kHistory, R"({"branch":"prod","peer_id":5,"messages":{}})", kFails},
      {"history without peer", &kHistory, R"({"branch":"prod"})", kFails},
      {"history messages kept in order, both forms, duplicates kept", &kHistory,
       R"({"branch":"prod","peer_id":5,"messages":[)" + kMsg + "," + kMsgArray + "," + kMsg + "]}",
       R"({"branch":"prod","peer_id":5,"messages":[)" + kMsg + "," + kMsg + "," + kMsg +
           R"(],"next_cursor":null,"has_more":false})"},
      {"history one message without created_at fails the page", &kHistory,
       R"({"branch":"prod","peer_id":5,"messages":[)" + kMsg + "," + without("created_at") + "]}", kFails},

      {"unread cursor with branch and peer only", &kUnread, R"({"branch":"prod","peer_id":5})",
       R"({"branch":"prod","peer_id":5,"last_read_message_id":0,"unread_count":0})"},
      {"unread cursor array form", &kUnread, R"(["prod",5,9,-1])",
       R"({"branch":"prod","peer_id":5,"last_read_message_id":9,"unread_count":-1})"},
      {"unread cursor unread_count null", &kUnread, R"({"branch":"prod","peer_id":5,"unread_count":null})", kFails},

      {"batch with branch only", &kBatch, R"({"branch":"prod"})", R"({"branch":"prod","messages":[],"cursor":0})"},
      {"batch with messages and no cursor", &kBatch, R"({"branch":"x","messages":[)" + kMsg + "]}",
       R"({"branch":"x","messages":[)" + kMsg + R"(],"cursor":0})"},
      {"batch cursor null", &kBatch, R"({"branch":"prod","cursor":null})", kFails},
      {"batch without branch", &kBatch, R"({"messages":[]})", kFails},
  });
}

TEST(ChatRecords, SocialRecords) {
  // Three members are required and the other three get defaults. last_seen is the one that may be
  // null, and it is written as null when absent.
  const std::string friend_out =
      R"({"player_id":8,"nickname":"Ann","branch":"prod","online":false,"last_seen":null,"unread_count":0})";
  const std::string conv_out = R"({"branch":"prod","peer_id":2,"last_message":)" + kMsg + R"(,"unread_count":0})";
  // Nested records accept both forms independently of their parent, so an array conversation may
  // hold an object message and the reverse. Lists keep their order and their duplicates. last_seen
  // is any text and is not read as a date, so "yesterday" survives. A friend without a nickname
  // fails the whole snapshot, just as a broken last message fails its conversation.
  run({
      {"friend with required keys only", &kFriend, R"({"player_id":8,"nickname":"Ann","branch":"prod"})", friend_out},
      {"friend as a three-element array", &kFriend, R"([8,"Ann","prod"])", friend_out},
      {"friend as a seven-element array", &kFriend, R"([8,"Ann","prod",false,null,0,1])", kFails},
      {"friend last_seen null", &kFriend, R"({"player_id":8,"nickname":"Ann","branch":"prod","last_seen":null})",
       friend_out},
      {"friend last_seen kept as text", &kFriend,
       R"({"player_id":8,"nickname":"Ann","branch":"prod","online":true,"last_seen":"yesterday","unread_count":4})",
       R"({"player_id":8,"nickname":"Ann","branch":"prod","online":true,"last_seen":"yesterday","unread_count":4})"},
      {"friend online null", &kFriend, R"({"player_id":8,"nickname":"Ann","branch":"prod","online":null})", kFails},
      {"friend unread_count null", &kFriend, R"({"player_id":8,"nickname":"Ann","branch":"prod","unread_count":null})",
       kFails},
      {"friend nickname null", &kFriend, R"({"player_id":8,"nickname":null,"branch":"prod"})", kFails},
      {"friend last_seen a number", &kFriend, R"({"player_id":8,"nickname":"A","branch":"prod","last_seen":5})",
       kFails},

      {"snapshot without friends and ban", &kSocial, R"({"branch":"prod","player_id":1})",
       R"({"branch":"prod","player_id":1,"friends":[],"chat_banned":false})"},
      {"snapshot friends null", &kSocial, R"({"branch":"prod","player_id":1,"friends":null})", kFails},
      {"snapshot chat_banned null", &kSocial, R"({"branch":"prod","player_id":1,"chat_banned":null})", kFails},
      {"snapshot second friend without nickname", &kSocial,
       R"({"branch":"prod","player_id":1,"friends":[[8,"Ann","prod"],{"player_id":9,"branch":"prod"}]})", kFails},
      {"snapshot same friend twice, in order", &kSocial,
       R"(["prod",1,[[8,"Ann","prod"],[7,"Bo","prod"],[8,"Ann","prod"]],true])",
       R"({"branch":"prod","player_id":1,"friends":[)" + friend_out +
           R"(,{"player_id":7,"nickname":"Bo","branch":"prod","online":false,"last_seen":null,"unread_count":0},)" +
           friend_out + R"(],"chat_banned":true})"},
      {"snapshot array of five", &kSocial, R"(["prod",1,[],false,1])", kFails},

      {"conversation without unread_count", &kConversation,
       R"({"branch":"prod","peer_id":2,"last_message":)" + kMsg + "}", conv_out},
      {"conversation without last_message", &kConversation, R"({"branch":"prod","peer_id":2})", kFails},
      {"conversation last_message null", &kConversation, R"({"branch":"prod","peer_id":2,"last_message":null})",
       kFails},
      {"conversation array with its message as an array", &kConversation, R"(["prod",2,)" + kMsgArray + "]", conv_out},
      {"conversation with a broken last message", &kConversation, R"(["prod",2,)" + without("text") + "]", kFails},

      {"page with the branch only, as an array", &kConversations, R"(["prod"])",
       R"({"branch":"prod","conversations":[]})"},
      {"page as an empty array", &kConversations, "[]", kFails},
      {"page keys reversed with an extra key", &kConversations,
       R"({"conversations":[["prod",2,)" + kMsgArray + R"(]],"extra":{"deep":[1,{"x":null}]},"branch":"prod"})",
       R"({"branch":"prod","conversations":[)" + conv_out + "]}"},
      {"page conversations null", &kConversations, R"({"branch":"prod","conversations":null})", kFails},
      {"page conversations repeated", &kConversations, R"({"branch":"prod","conversations":[],"conversations":[]})",
       kFails},
  });
}

TEST(ChatRecords, TextIsWrittenEscapedOnlyWhereJsonNeedsIt) {
  // Only two members are set, so the expected text also pins the defaults of a new message: 0 for
  // ids and empty text for the rest.
  ChatMessage m;
  m.text = "say \"hi\"\nback\\slash \x01 caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  m.created_at = "t";
  EXPECT_EQ(write_record(m),
            "{\"message_id\":0,\"client_id\":\"\",\"branch\":\"\",\"sender_id\":0,\"recipient_id\":0,"
            "\"text\":\"say \\\"hi\\\"\\nback\\\\slash \\u0001 caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\","
            "\"created_at\":\"t\"}");
}

TEST(ChatRecords, RequestBodies) {
  // The values are client id, recipient and text, in member order. The writer escapes but does not
  // judge: a negative recipient here, and the empty texts and zero in the next check, are written
  // as given.
  EXPECT_EQ(write_send_request({"c-1", -4, "h\xC3\xA9 \"q\"\n"}),
            "{\"client_id\":\"c-1\",\"recipient_id\":-4,\"text\":\"h\xC3\xA9 \\\"q\\\"\\n\"}");
  EXPECT_EQ(write_send_request({"", 0, ""}), R"({"client_id":"","recipient_id":0,"text":""})");
  // The largest int64 has to appear digit for digit; passing it through a double would round it to
  // 9223372036854775808.
  EXPECT_EQ(write_read_ack_request({7, 9223372036854775807}),
            R"({"peer_id":7,"up_to_message_id":9223372036854775807})");
  EXPECT_EQ(write_read_ack_request({-1, 0}), R"({"peer_id":-1,"up_to_message_id":0})");
}
