// What of a chat answer may reach the page. The page keeps numbers as doubles, exact only up to
// 2^53 - 1: an id beyond that would arrive rounded and could name another player or message, so
// a record with such an id is dropped with a warning instead. Messages that are neither from
// nor to the signed-in player are not the player's to see and are dropped too. Warnings name
// ids only, never texts.
//
// Thread safety: pure functions apart from the log; callable from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "chat/records.h"

namespace vl::chat {

// The largest magnitude the page holds exactly.
inline constexpr std::int64_t kPageSafeIdMax = (std::int64_t{1} << 53) - 1;

bool page_safe_id(std::int64_t id);

// The messages of a receive that the page gets: sent or received by the player, page-safe ids.
std::vector<ChatMessage> messages_for_player(const std::vector<ChatMessage>& messages, std::int64_t player_id);
// The messages of a history page: those between the player and that peer, page-safe ids.
std::vector<ChatMessage> messages_with_peer(const std::vector<ChatMessage>& messages, std::int64_t player_id,
                                            std::int64_t peer_id);
// Friends and conversations whose ids the page cannot hold exactly are left out.
void drop_unsafe_ids(SocialSnapshot& snapshot);
void drop_unsafe_ids(ConversationsPage& page);

}  // namespace vl::chat
