/*
 * Keeps ids the page would round, and messages of other conversations, from reaching it. Lists are
 * filtered entry by entry with a warning for each loss; for single records unsafe_id_in() answers
 * an error text that the caller must act on, since it changes nothing. The message filters copy
 * what they keep, while the drop_unsafe_ids() overloads edit their argument in place.
 */
#include "chat/page_filter.h"

#include <algorithm>
#include <initializer_list>

#include "chat/text.h"
#include "util/log.h"

namespace vl::chat {

namespace {

bool ids_safe(const ChatMessage& m) {
  return page_safe_id(m.message_id) && page_safe_id(m.sender_id) && page_safe_id(m.recipient_id);
}

// Copies the kept messages in their old order. Ids are tested before keep, so a message that fails
// both tests is logged once, for its id.
template <class Keep>
std::vector<ChatMessage> filter_messages(const std::vector<ChatMessage>& messages, Keep keep) {
  auto log = log::get(kChatLog);
  std::vector<ChatMessage> out;
  out.reserve(messages.size());
  for (const auto& m : messages) {
    if (!ids_safe(m)) {
      log->warn("chat: dropped message {} from {} to {}: id beyond what the page holds exactly", m.message_id,
                m.sender_id, m.recipient_id);
    } else if (!keep(m)) {
      log->warn("chat: dropped message {} from {} to {}: not a message of this conversation", m.message_id, m.sender_id,
                m.recipient_id);
    } else {
      out.push_back(m);
    }
  }
  return out;
}

}  // namespace

std::vector<ChatMessage> messages_for_player(const std::vector<ChatMessage>& messages, std::int64_t player_id) {
  return filter_messages(
      messages, [player_id](const ChatMessage& m) { return m.sender_id == player_id || m.recipient_id == player_id; });
}

std::vector<ChatMessage> messages_with_peer(const std::vector<ChatMessage>& messages, std::int64_t player_id,
                                            std::int64_t peer_id) {
  // Both directions count. For player 7 and peer 9, 7 to 9 and 9 to 7 stay, while 7 to 8 goes,
  // though messages_for_player() would keep it.
  return filter_messages(messages, [player_id, peer_id](const ChatMessage& m) {
    return (m.sender_id == player_id && m.recipient_id == peer_id) ||
           (m.sender_id == peer_id && m.recipient_id == player_id);
  });
}

// Only friends are filtered; the snapshot's own player_id cannot be dropped and is left to
// unsafe_id_in().
void drop_unsafe_ids(SocialSnapshot& snapshot) {
  auto log = log::get(kChatLog);
  std::erase_if(snapshot.friends, [&](const FriendSummary& f) {
    if (page_safe_id(f.player_id)) return false;
    log->warn("chat: dropped friend {}: id beyond what the page holds exactly", f.player_id);
    return true;
  });
}

void drop_unsafe_ids(ConversationsPage& page) {
  auto log = log::get(kChatLog);
  std::erase_if(page.conversations, [&](const Conversation& c) {
    // One unsafe id in the last message removes the whole conversation, not just the message.
    if (page_safe_id(c.peer_id) && ids_safe(c.last_message)) return false;
    log->warn(
        "chat: dropped conversation with {} (last message {} from {} to {}): id beyond what the page holds exactly",
        c.peer_id, c.last_message.message_id, c.last_message.sender_id, c.last_message.recipient_id);
    return true;
  });
}

// Messages are not looked at here; messages_with_peer() checks their ids.
void drop_unsafe_ids(MessageHistoryPage& page) {
  if (!page.next_cursor || page_safe_id(*page.next_cursor)) return;
  log::get(kChatLog)->warn("chat: dropped history cursor {}: id beyond what the page holds exactly", *page.next_cursor);
  page.next_cursor.reset();
}

namespace {

std::optional<std::string> unsafe_answer(std::initializer_list<std::int64_t> ids) {
  // Stops at the first unsafe id, so at most one warning is logged for an answer.
  for (const auto id : ids) {
    if (page_safe_id(id)) continue;
    log::get(kChatLog)->warn("chat: answer not passed to the page: id {} beyond what the page holds exactly", id);
    return std::string(kUnsafeIdAnswer);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unsafe_id_in(const MessageAck& ack) {
  return unsafe_answer({ack.message_id, ack.sender_id, ack.recipient_id});
}

std::optional<std::string> unsafe_id_in(const UnreadCursor& cursor) {
  return unsafe_answer({cursor.peer_id, cursor.last_read_message_id});
}

std::optional<std::string> unsafe_id_in(const SocialSnapshot& snapshot) { return unsafe_answer({snapshot.player_id}); }

}  // namespace vl::chat
