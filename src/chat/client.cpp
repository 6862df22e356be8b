/*
 * Turns each chat call into one HTTP request and its answer into a typed record. The helpers build
 * the request on the settings of chat_http_client() and add the account's headers; send() runs the
 * exchange and hands the answer to the parser for the expected record. receive_messages() does
 * those last steps itself, because its caller needs to know whether a batch was over the cap.
 */
#include "chat/client.h"

#include <fmt/format.h>

#include "auth/api.h"
#include "chat/answer.h"
#include "net/url.h"

namespace vl::chat {

namespace {

net::Request request(const char* method, std::string url, const std::string& token,
                     const std::optional<std::string>& branch_token) {
  net::Request req = chat_http_client();
  req.method = method;
  req.url = std::move(url);
  req.headers.emplace_back("Authorization", "Bearer " + token);
  // Without a branch token the header is left out, not sent empty.
  if (branch_token) req.headers.emplace_back("X-Vantorel-Branch-Token", *branch_token);
  return req;
}

net::Request json_post(const char* path, std::string body, const ChatContext& ctx) {
  net::Request req = request("POST", auth::chat_api_url(path), ctx.token, ctx.branch_token);
  req.headers.emplace_back("Content-Type", "application/json");
  req.body = std::move(body);
  return req;
}

// The address of a GET with query pairs; the parser's text when the base makes no URL.
Result<std::string> query_url(const char* path, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string url = auth::chat_api_url(path);
  // Parsing comes first so that a bad base address ends as an error text before a query is added
  // or a request sent.
  if (auto parsed = net::parse_url(url); !parsed) return fail(parsed.error());
  return net::append_query(url, pairs);
}

// Keeps only the text of a failed exchange: a success body over the cap reads like any other
// failure here, and over_cap is lost.
template <class M>
Result<M> send(const net::Request& req, Result<M> (*parse)(std::string_view)) {
  auto answer = exchange(req);
  if (!answer) return fail(std::move(answer.error().text));
  return read_chat_answer(*answer, parse);
}

}  // namespace

Result<ConversationsPage> fetch_conversations(const std::string& token,
                                              const std::optional<std::string>& branch_token) {
  return send(request("GET", auth::chat_api_url("/api/chat/conversations"), token, branch_token),
              &parse_conversations_page);
}

Result<ReceiveBatch, ReceiveFailure> receive_messages(const std::string& token,
                                                      const std::optional<std::string>& branch_token,
                                                      std::int64_t cursor) {
  auto url = query_url("/api/chat/receive", {{"cursor", std::to_string(cursor)}});
  if (!url) return fail(ReceiveFailure{url.error()});
  auto answer = exchange(request("GET", *url, token, branch_token));
  if (!answer) return fail(ReceiveFailure{std::move(answer.error().text), answer.error().over_cap});
  auto batch = read_chat_answer(*answer, &parse_receive_batch);
  // A refusal or a batch that does not decode leaves over_cap false, so the poller backs off and
  // does not skip ahead.
  if (!batch) return fail(ReceiveFailure{std::move(batch.error())});
  // The value is unwrapped because the two Result types differ in their error type.
  return std::move(batch).value();
}

Result<MessageAck> send_message(const ChatContext& ctx, const ChatSendRequest& r) {
  return send(json_post("/api/chat/send", write_send_request(r), ctx), &parse_message_ack);
}

Result<MessageHistoryPage> fetch_history(const ChatContext& ctx, std::int64_t peer_id,
                                         std::optional<std::int64_t> before) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"peer_id", std::to_string(peer_id)}};
  // For peer 42 and before 900 the query is peer_id=42&before=900; without before the pair is left
  // out.
  if (before) pairs.emplace_back("before", std::to_string(*before));
  auto url = query_url("/api/chat/history", pairs);
  if (!url) return fail(url.error());
  return send(request("GET", *url, ctx.token, ctx.branch_token), &parse_message_history_page);
}

Result<SocialSnapshot> fetch_social(const ChatContext& ctx) {
  return send(request("GET", auth::chat_api_url("/api/chat/social"), ctx.token, ctx.branch_token),
              &parse_social_snapshot);
}

Result<UnreadCursor> acknowledge_read(const ChatContext& ctx, const ReadAckRequest& r) {
  return send(json_post("/api/chat/ack", write_read_ack_request(r), ctx), &parse_unread_cursor);
}

}  // namespace vl::chat
