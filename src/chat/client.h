// The launcher's client of the backend's chat API: one function per request. Each builds its
// own client (35 s in all), sends once with the account's bearer token and, on test and dev,
// the branch's access token, and answers the decoded record or the error text the page shows.
// Nothing is retried, cached or logged here.
//
// Thread safety: every function may be called from any thread, concurrently; each blocks its
// thread for the length of its one request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chat/context.h"
#include "chat/records.h"
#include "util/result.h"

namespace vl::chat {

// GET "/api/chat/conversations".
Result<ConversationsPage> fetch_conversations(const std::string& token, const std::optional<std::string>& branch_token);
// Why a receive failed: the text the poller logs, and whether the batch was there but its body
// passed the cap (asking again with the same cursor brings the same batch).
struct ReceiveFailure {
  std::string text;
  bool over_cap = false;
};

// GET "/api/chat/receive?cursor=<cursor>": the poller's long poll.
Result<ReceiveBatch, ReceiveFailure> receive_messages(const std::string& token,
                                                      const std::optional<std::string>& branch_token,
                                                      std::int64_t cursor);

// POST "/api/chat/send".
Result<MessageAck> send_message(const ChatContext& ctx, const ChatSendRequest& request);
// GET "/api/chat/history?peer_id=<peer>[&before=<before>]".
Result<MessageHistoryPage> fetch_history(const ChatContext& ctx, std::int64_t peer_id,
                                         std::optional<std::int64_t> before);
// GET "/api/chat/social".
Result<SocialSnapshot> fetch_social(const ChatContext& ctx);
// POST "/api/chat/ack".
Result<UnreadCursor> acknowledge_read(const ChatContext& ctx, const ReadAckRequest& request);

}  // namespace vl::chat
