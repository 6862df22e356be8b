/*
 * These tables tie the JSON keys of the chat records to their C++ members, and the functions at
 * the end turn text into records and back. A parse function hands the body to json::decode for its
 * record type, and the table from that type's record() decides which keys must be there and which
 * may be left out. Encoding walks the same tables, so one entry governs both directions. The two
 * request bodies have no table and are built key by key. The only shared state is the static
 * tables, which stay unchanged once built.
 */
#include "chat/records.h"

namespace vl::chat {

using json::field;
using json::required;

// There is no field() entry here, so a message that lacks any of the seven keys is refused rather
// than filled up with 0 or empty text. The lists and conversations below hold ChatMessage values,
// so this rule reaches into them too.
const json::Record<ChatMessage>& ChatMessage::record() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid. C++ lets one thread build a local static while others wait, which is why no lock is
  // needed. The order of the entries is the order in which the keys are written.
  static const json::Record<ChatMessage> r("ChatMessage", {
                                                              required("message_id", &ChatMessage::message_id),
                                                              required("client_id", &ChatMessage::client_id),
                                                              required("branch", &ChatMessage::branch),
                                                              required("sender_id", &ChatMessage::sender_id),
                                                              required("recipient_id", &ChatMessage::recipient_id),
                                                              required("text", &ChatMessage::text),
                                                              required("created_at", &ChatMessage::created_at),
                                                          });
  return r;
}

// The acknowledgement carries no text, so a caller that wants a full ChatMessage has to keep the
// text it sent and join the two by client_id. A missing "duplicate" reads as false, meaning a
// first delivery.
const json::Record<MessageAck>& MessageAck::record() {
  static const json::Record<MessageAck> r("MessageAck", {
                                                            required("client_id", &MessageAck::client_id),
                                                            required("message_id", &MessageAck::message_id),
                                                            required("branch", &MessageAck::branch),
                                                            required("sender_id", &MessageAck::sender_id),
                                                            required("recipient_id", &MessageAck::recipient_id),
                                                            required("created_at", &MessageAck::created_at),
                                                            field("duplicate", &MessageAck::duplicate),
                                                        });
  return r;
}

// Only the branch and the peer must be present: {"branch":"a","peer_id":7} gives an empty list, no
// next_cursor and has_more false. An absent next_cursor stays distinct from cursor 0 because the
// member is a std::optional.
const json::Record<MessageHistoryPage>& MessageHistoryPage::record() {
  static const json::Record<MessageHistoryPage> r("MessageHistoryPage",
                                                  {
                                                      required("branch", &MessageHistoryPage::branch),
                                                      required("peer_id", &MessageHistoryPage::peer_id),
                                                      field("messages", &MessageHistoryPage::messages),
                                                      field("next_cursor", &MessageHistoryPage::next_cursor),
                                                      field("has_more", &MessageHistoryPage::has_more),
                                                  });
  return r;
}

// Both counters are plain integers that start at 0, so an answer that leaves them out looks the
// same as one that says 0.
const json::Record<UnreadCursor>& UnreadCursor::record() {
  static const json::Record<UnreadCursor> r("UnreadCursor",
                                            {
                                                required("branch", &UnreadCursor::branch),
                                                required("peer_id", &UnreadCursor::peer_id),
                                                field("last_read_message_id", &UnreadCursor::last_read_message_id),
                                                field("unread_count", &UnreadCursor::unread_count),
                                            });
  return r;
}

// Unlike next_cursor of a history page, this cursor is not optional: a batch without one yields 0,
// and the caller cannot tell the difference.
const json::Record<ReceiveBatch>& ReceiveBatch::record() {
  static const json::Record<ReceiveBatch> r("ReceiveBatch", {
                                                                required("branch", &ReceiveBatch::branch),
                                                                field("messages", &ReceiveBatch::messages),
                                                                field("cursor", &ReceiveBatch::cursor),
                                                            });
  return r;
}

// A missing last_seen stays empty and is distinct from an empty string, while a missing "online"
// reads as offline.
const json::Record<FriendSummary>& FriendSummary::record() {
  static const json::Record<FriendSummary> r("FriendSummary", {
                                                                  required("player_id", &FriendSummary::player_id),
                                                                  required("nickname", &FriendSummary::nickname),
                                                                  required("branch", &FriendSummary::branch),
                                                                  field("online", &FriendSummary::online),
                                                                  field("last_seen", &FriendSummary::last_seen),
                                                                  field("unread_count", &FriendSummary::unread_count),
                                                              });
  return r;
}

// Leaving out "friends" gives an empty list, but an entry that is present must still satisfy
// FriendSummary's own required keys. A missing "chat_banned" reads as not banned.
const json::Record<SocialSnapshot>& SocialSnapshot::record() {
  static const json::Record<SocialSnapshot> r("SocialSnapshot", {
                                                                    required("branch", &SocialSnapshot::branch),
                                                                    required("player_id", &SocialSnapshot::player_id),
                                                                    field("friends", &SocialSnapshot::friends),
                                                                    field("chat_banned", &SocialSnapshot::chat_banned),
                                                                });
  return r;
}

// last_message is required and is read by ChatMessage's table, so a conversation without any
// message cannot be expressed.
const json::Record<Conversation>& Conversation::record() {
  static const json::Record<Conversation> r("Conversation", {
                                                                required("branch", &Conversation::branch),
                                                                required("peer_id", &Conversation::peer_id),
                                                                required("last_message", &Conversation::last_message),
                                                                field("unread_count", &Conversation::unread_count),
                                                            });
  return r;
}

const json::Record<ConversationsPage>& ConversationsPage::record() {
  static const json::Record<ConversationsPage> r("ConversationsPage",
                                                 {
                                                     required("branch", &ConversationsPage::branch),
                                                     field("conversations", &ConversationsPage::conversations),
                                                 });
  return r;
}

// The template argument alone picks the table. The records hold their own strings and numbers, so
// a result does not depend on the body once the call returns.
Result<MessageAck> parse_message_ack(std::string_view body) { return json::decode<MessageAck>(body); }
Result<MessageHistoryPage> parse_message_history_page(std::string_view body) {
  return json::decode<MessageHistoryPage>(body);
}
Result<UnreadCursor> parse_unread_cursor(std::string_view body) { return json::decode<UnreadCursor>(body); }
Result<ReceiveBatch> parse_receive_batch(std::string_view body) { return json::decode<ReceiveBatch>(body); }
Result<SocialSnapshot> parse_social_snapshot(std::string_view body) { return json::decode<SocialSnapshot>(body); }
Result<ConversationsPage> parse_conversations_page(std::string_view body) {
  return json::decode<ConversationsPage>(body);
}

// The keys sort alphabetically in the order they are set, so the text is the same whether Json
// sorts its keys or keeps insertion order. A key added at the end but sorting earlier, such as
// "branch", would break that.
std::string write_send_request(const ChatSendRequest& r) {
  Json o = Json::object();
  o["client_id"] = r.client_id;
  o["recipient_id"] = r.recipient_id;
  o["text"] = r.text;
  return json::write_compact(o);
}

// Peer 7 read up to message 42 becomes {"peer_id":7,"up_to_message_id":42}. Nothing is checked
// here, so members left at their default go out as 0.
std::string write_read_ack_request(const ReadAckRequest& r) {
  // Sorted keys, which is also their declared order.
  Json o = Json::object();
  o["peer_id"] = r.peer_id;
  o["up_to_message_id"] = r.up_to_message_id;
  return json::write_compact(o);
}

// Returns a Json value rather than text, so it can serve directly as an event payload and be
// written out later.
Json messages_json(const std::vector<ChatMessage>& messages) { return json::encode(messages); }

}  // namespace vl::chat
