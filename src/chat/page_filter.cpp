#include "chat/page_filter.h"

#include <algorithm>

#include "chat/text.h"
#include "util/log.h"

namespace vl::chat {

bool page_safe_id(std::int64_t id) { return id >= -kPageSafeIdMax && id <= kPageSafeIdMax; }

namespace {

bool ids_safe(const ChatMessage& m) {
  return page_safe_id(m.message_id) && page_safe_id(m.sender_id) && page_safe_id(m.recipient_id);
}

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
  return filter_messages(messages, [player_id, peer_id](const ChatMessage& m) {
    return (m.sender_id == player_id && m.recipient_id == peer_id) ||
           (m.sender_id == peer_id && m.recipient_id == player_id);
  });
}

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
    if (page_safe_id(c.peer_id) && ids_safe(c.last_message)) return false;
    log->warn(
        "chat: dropped conversation with {} (last message {} from {} to {}): id beyond what the page holds exactly",
        c.peer_id, c.last_message.message_id, c.last_message.sender_id, c.last_message.recipient_id);
    return true;
  });
}

}  // namespace vl::chat
