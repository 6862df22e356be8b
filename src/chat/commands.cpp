/*
 * Registers the page's chat commands and joins them to the backend calls. A command that sends a
 * request first obtains the context of the effective branch through with_context(), then checks
 * the ids in the answer before encoding it as JSON. Lists lose just the entries that may not reach
 * the page, while a single record with an unsafe id fails the command. The availability check
 * needs no context and sends nothing.
 */
#include "chat/commands.h"

#include "chat/client.h"
#include "chat/page_filter.h"
#include "commands/table.h"

namespace vl::chat {

namespace {

// Runs one request with the context of the effective branch; the context's text when there
// is none.
template <class F>
Result<Json> with_context(desktop::App& app, F request) {
  auto ctx = branch_context(app);
  if (!ctx) return fail(std::string(context_error_text(ctx.error())));
  return request(*ctx);
}

// A single record for the page; refused when it holds an id the page would round.
template <class M>
Result<Json> answer(Result<M> r) {
  if (!r) return fail(r.error());
  if (auto unsafe = unsafe_id_in(*r)) return fail(*unsafe);
  return json::encode(*r);
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add(make_command<>("is_chat_available", Runs::Task, {},
                           [](desktop::App&) -> Result<Json> { return Json(chat_available()); }));

  table.add(make_command<std::int64_t, std::string, std::string>(
      "chat_send", Runs::Task, {"recipientId", "text", "clientId"},
      [](desktop::App& app, std::int64_t recipient, std::string text, std::string client_id) {
        // with_context() calls this lambda before it returns, so the captured references are still
        // alive and the strings can be moved out.
        return with_context(app, [&](const ChatContext& ctx) {
          // The record takes the client id first, unlike the command's argument order.
          return answer(send_message(ctx, ChatSendRequest{std::move(client_id), recipient, std::move(text)}));
        });
      }));

  table.add(make_command<std::int64_t, std::optional<std::int64_t>>(
      "chat_history", Runs::Task, {"peerId", "before"},
      [](desktop::App& app, std::int64_t peer, std::optional<std::int64_t> before) {
        return with_context(app, [&](const ChatContext& ctx) -> Result<Json> {
          auto page = fetch_history(ctx, peer, before);
          if (!page) return fail(page.error());
          // Cuts the page down to messages between the player and this peer and checks their ids
          // as well; drop_unsafe_ids() below looks at the cursor alone, so both calls are needed.
          page->messages = messages_with_peer(page->messages, ctx.player_id, peer);
          drop_unsafe_ids(*page);
          return json::encode(*page);
        });
      }));

  table.add(make_command<>("chat_conversations", Runs::Task, {}, [](desktop::App& app) {
    return with_context(app, [&](const ChatContext& ctx) -> Result<Json> {
      auto page = fetch_conversations(ctx.token, ctx.branch_token);
      if (!page) return fail(page.error());
      drop_unsafe_ids(*page);
      return json::encode(*page);
    });
  }));

  table.add(make_command<>("chat_social", Runs::Task, {}, [](desktop::App& app) {
    return with_context(app, [&](const ChatContext& ctx) -> Result<Json> {
      auto snapshot = fetch_social(ctx);
      if (!snapshot) return fail(snapshot.error());
      drop_unsafe_ids(*snapshot);
      // Friends were filtered first, so this can fail only on the player's own id; one bad friend
      // does not cost the page its whole list.
      if (auto unsafe = unsafe_id_in(*snapshot)) return fail(*unsafe);
      return json::encode(*snapshot);
    });
  }));

  table.add(
      make_command<std::int64_t, std::int64_t>("chat_ack", Runs::Task, {"peerId", "upToMessageId"},
                                               [](desktop::App& app, std::int64_t peer, std::int64_t up_to) {
                                                 return with_context(app, [&](const ChatContext& ctx) {
                                                   return answer(acknowledge_read(ctx, ReadAckRequest{peer, up_to}));
                                                 });
                                               }));
}

}  // namespace vl::chat
