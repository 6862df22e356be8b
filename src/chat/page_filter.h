// What of a chat answer may reach the page. A record with an id the page cannot hold exactly
// (util/page_ids.h) is dropped with a warning instead. Messages that are neither from
// nor to the signed-in player are not the player's to see and are dropped too. Warnings name
// ids only, never texts.
//
// Thread safety: pure functions apart from the log; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/records.h"
#include "util/page_ids.h"

namespace vl::chat {

// The messages of a receive that the page gets: sent or received by the player, page-safe ids.
std::vector<ChatMessage> messages_for_player(const std::vector<ChatMessage>& messages, std::int64_t player_id);
// The messages of a history page: those between the player and that peer, page-safe ids.
std::vector<ChatMessage> messages_with_peer(const std::vector<ChatMessage>& messages, std::int64_t player_id,
                                            std::int64_t peer_id);
// Friends and conversations whose ids the page cannot hold exactly are left out.
void drop_unsafe_ids(SocialSnapshot& snapshot);
void drop_unsafe_ids(ConversationsPage& page);
// A history page's cursor the page cannot hold exactly is left out (null): the page asks for
// older messages by the oldest one it shows.
void drop_unsafe_ids(MessageHistoryPage& page);

// The text a command fails with instead of answering a single record with an id the page cannot
// hold exactly; none when every id is safe.
inline constexpr const char* kUnsafeIdAnswer = "chat: the answer holds an id beyond what the page holds exactly";
std::optional<std::string> unsafe_id_in(const MessageAck& ack);
std::optional<std::string> unsafe_id_in(const UnreadCursor& cursor);
std::optional<std::string> unsafe_id_in(const SocialSnapshot& snapshot);

}  // namespace vl::chat
