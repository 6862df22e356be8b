// The records of the backend's chat API, as the launcher reads them from the backend and writes
// them to the backend and to the page.
//
// Every record is read by the strict record reader (util/json_record.h): object form or array
// form, unknown keys skipped, a repeated key refused, null only where a field is optional, exact
// int64 integers, nothing but white space after the value. A record is written compact, with
// every field once in declared order (defaults and nulls included), so the page always gets the
// whole record whatever the backend left out or added. Lists keep the backend's order and
// duplicates.
//
// Thread safety: plain values and pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_record.h"
#include "util/result.h"

namespace vl::chat {

// One private message.
struct ChatMessage {
  std::int64_t message_id = 0;
  std::string client_id;
  std::string branch;
  std::int64_t sender_id = 0;
  std::int64_t recipient_id = 0;
  std::string text;
  std::string created_at;  // passed on exactly as received

  static const json::Record<ChatMessage>& record();
  bool operator==(const ChatMessage&) const = default;
};

// The backend's answer to a sent message.
struct MessageAck {
  std::string client_id;
  std::int64_t message_id = 0;
  std::string branch;
  std::int64_t sender_id = 0;
  std::int64_t recipient_id = 0;
  std::string created_at;
  bool duplicate = false;

  static const json::Record<MessageAck>& record();
  bool operator==(const MessageAck&) const = default;
};

// One page of the messages exchanged with one peer.
struct MessageHistoryPage {
  std::string branch;
  std::int64_t peer_id = 0;
  std::vector<ChatMessage> messages;
  std::optional<std::int64_t> next_cursor;
  bool has_more = false;

  static const json::Record<MessageHistoryPage>& record();
  bool operator==(const MessageHistoryPage&) const = default;
};

// The backend's answer to a read acknowledgement.
struct UnreadCursor {
  std::string branch;
  std::int64_t peer_id = 0;
  std::int64_t last_read_message_id = 0;
  std::int64_t unread_count = 0;

  static const json::Record<UnreadCursor>& record();
  bool operator==(const UnreadCursor&) const = default;
};

// One answer of the receive long poll. Never written: only its messages reach the page.
struct ReceiveBatch {
  std::string branch;
  std::vector<ChatMessage> messages;
  std::int64_t cursor = 0;

  static const json::Record<ReceiveBatch>& record();
  bool operator==(const ReceiveBatch&) const = default;
};

// One friend of the signed-in player.
struct FriendSummary {
  std::int64_t player_id = 0;
  std::string nickname;
  std::string branch;
  bool online = false;
  std::optional<std::string> last_seen;  // passed on as received, never parsed
  std::int64_t unread_count = 0;

  static const json::Record<FriendSummary>& record();
  bool operator==(const FriendSummary&) const = default;
};

// The friend list with the player's chat ban.
struct SocialSnapshot {
  std::string branch;
  std::int64_t player_id = 0;
  std::vector<FriendSummary> friends;
  bool chat_banned = false;

  static const json::Record<SocialSnapshot>& record();
  bool operator==(const SocialSnapshot&) const = default;
};

// One conversation with its newest message.
struct Conversation {
  std::string branch;
  std::int64_t peer_id = 0;
  ChatMessage last_message;
  std::int64_t unread_count = 0;

  static const json::Record<Conversation>& record();
  bool operator==(const Conversation&) const = default;
};

// All conversations of the player.
struct ConversationsPage {
  std::string branch;
  std::vector<Conversation> conversations;

  static const json::Record<ConversationsPage>& record();
  bool operator==(const ConversationsPage&) const = default;
};

// The body of POST "/api/chat/send".
struct ChatSendRequest {
  std::string client_id;
  std::int64_t recipient_id = 0;
  std::string text;
};

// The body of POST "/api/chat/ack".
struct ReadAckRequest {
  std::int64_t peer_id = 0;
  std::int64_t up_to_message_id = 0;
};

// Decoding of a whole answer body. The error is the reader's reason (which key, where): it is
// kept for debugging and never shown; callers report "error decoding response body".
Result<MessageAck> parse_message_ack(std::string_view body);
Result<MessageHistoryPage> parse_message_history_page(std::string_view body);
Result<UnreadCursor> parse_unread_cursor(std::string_view body);
Result<ReceiveBatch> parse_receive_batch(std::string_view body);
Result<SocialSnapshot> parse_social_snapshot(std::string_view body);
Result<ConversationsPage> parse_conversations_page(std::string_view body);

// The compact JSON of a record, keys in declared order.
template <class M>
std::string write_record(const M& m) {
  return json::write_compact(json::encode(m));
}
std::string write_send_request(const ChatSendRequest& r);
std::string write_read_ack_request(const ReadAckRequest& r);
// The payload of "chat-incoming": the messages in order.
Json messages_json(const std::vector<ChatMessage>& messages);

}  // namespace vl::chat
