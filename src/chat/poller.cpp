/*
 * Runs the chat loop as a chain of passes, each answering the time at which the next begins.
 * Between passes it keeps the cursor, the back-off and the account the cursor was seeded for;
 * clearing seeded_for_ forces a new seed. A pass seeds if needed, holds one receive, checks that
 * the account is still the same, and only then moves the cursor and emits messages. An over-cap
 * batch goes through skip_unreadable(), and a pass that throws backs off.
 */
#include "chat/poller.h"

#include <algorithm>

#include "chat/client.h"
#include "chat/page_filter.h"
#include "chat/text.h"
#include "util/log.h"

namespace vl::chat {

namespace {

// Ids 12, 40 and 7 give 40, the newest message the list names; an empty list gives 0.
std::int64_t seed_cursor(const ConversationsPage& page) {
  if (page.conversations.empty()) return 0;
  std::int64_t best = page.conversations.front().last_message.message_id;
  for (const auto& c : page.conversations) best = std::max(best, c.last_message.message_id);
  return best;
}

}  // namespace

Json chat_state_payload(bool connected, bool relogin) {
  Json o = Json::object();
  o["connected"] = connected;
  if (relogin) o["reason"] = "relogin_required";
  return o;
}

ChatPoller::ChatPoller(ContextSource context, Emit emit, desktop::LoopClock& clock, PollerTiming timing)
    : context_(std::move(context)),
      emit_(std::move(emit)),
      clock_(clock),
      timing_(timing),
      backoff_(timing.backoff_first) {}

// The wait uses the current back-off, and the doubling counts for the next failure. After a wait
// of 16 s the doubled 32 s is cut to 30 s.
ChatPoller::time_point ChatPoller::back_off() {
  const auto next = clock_.now() + backoff_;
  backoff_ = std::min(backoff_ * 2, timing_.backoff_max);
  return next;
}

ChatPoller::time_point ChatPoller::pass() {
  auto log = log::get(log::kCore);
  auto ctx = context_();
  if (!ctx) {
    emit_(kChatStateEvent, chat_state_payload(false, ctx.error() == ChatContextError::NotSignedIn));
    // Forgetting the account makes the next usable context seed again, even when it is the same
    // account.
    cursor_ = 0;
    seeded_for_.reset();
    return clock_.now() + timing_.unavailable_pause;
  }
  const std::pair<std::int64_t, Branch> account{ctx->player_id, ctx->branch};

  if (seeded_for_ != account) {
    auto page = fetch_conversations(ctx->token, ctx->branch_token);
    if (!page) {
      log->warn("chat poller: cursor seed failed: {}", log_excerpt(page.error()));
      emit_(kChatStateEvent, chat_state_payload(false, false));
      return back_off();
    }
    cursor_ = seed_cursor(*page);
    seeded_for_ = account;
    backoff_ = timing_.backoff_first;
  }

  // Taken before the receive, so the time it was held counts: an empty answer after 20 s goes on
  // at once, one after 0.2 s waits another 0.8 s.
  const auto started = clock_.now();
  auto batch = receive_messages(ctx->token, ctx->branch_token, cursor_);
  if (!batch) {
    log->warn("chat poller: receive failed: {}", log_excerpt(batch.error().text));
    if (batch.error().over_cap && skip_unreadable(*ctx)) return clock_.now();
    emit_(kChatStateEvent, chat_state_payload(false, false));
    return back_off();
  }

  // The account may have changed while the receive was held: its batch is not for the page.
  if (!same_account(account)) return clock_.now();

  emit_(kChatStateEvent, chat_state_payload(true, false));
  backoff_ = timing_.backoff_first;
  // Compared before cursor_ is overwritten below. Messages with an unchanged cursor are no news,
  // so a repeating batch meets the pause.
  const bool brought_news = !batch->messages.empty() && batch->cursor != cursor_;
  if (!batch->messages.empty()) {
    cursor_ = batch->cursor;
    auto shown = messages_for_player(batch->messages, account.first);
    if (!shown.empty()) emit_(kChatIncomingEvent, messages_json(shown));
  }
  if (brought_news) return clock_.now();
  return started + timing_.quiet_floor;
}

// A missing context counts as a change as well, while a new token for the same player and branch
// does not.
bool ChatPoller::same_account(const std::pair<std::int64_t, Branch>& account) {
  auto now_ctx = context_();
  if (now_ctx && now_ctx->player_id == account.first && now_ctx->branch == account.second) return true;
  seeded_for_.reset();
  cursor_ = 0;
  return false;
}

bool ChatPoller::skip_unreadable(const ChatContext& ctx) {
  auto log = log::get(log::kCore);
  auto page = fetch_conversations(ctx.token, ctx.branch_token);
  if (!page) {
    log->warn("chat poller: conversations after a batch over the cap: {}", log_excerpt(page.error()));
    return false;
  }
  const std::int64_t newest = seed_cursor(*page);
  if (newest <= cursor_) return false;
  // True here means there is no reason to back off: the next pass starts at once and seeds for
  // whichever account is then active.
  if (!same_account({ctx.player_id, ctx.branch})) return true;
  std::vector<ChatMessage> newer;
  for (const auto& c : page->conversations) {
    // With cursor 100 and last messages 140, 95 and 120, all the player's own, the page gets 120
    // and 140 in that order and the cursor becomes 140.
    if (c.last_message.message_id > cursor_) newer.push_back(c.last_message);
  }
  std::sort(newer.begin(), newer.end(),
            [](const ChatMessage& a, const ChatMessage& b) { return a.message_id < b.message_id; });
  log->warn("chat poller: a batch over the cap was passed over: cursor {} -> {}", cursor_, newest);
  cursor_ = newest;
  auto shown = messages_for_player(newer, ctx.player_id);
  if (!shown.empty()) emit_(kChatIncomingEvent, messages_json(shown));
  return true;
}

void ChatPoller::run() {
  desktop::run_loop(clock_, [this] {
    try {
      return pass();
    } catch (const std::exception& e) {
      // A pass that throws must not end chat for the rest of the session.
      log::get(log::kCore)->error("chat poller: pass failed: {}", log_excerpt(e.what()));
      return back_off();
    }
  });
}

void chat_poller(desktop::App& app) {
  ChatPoller poller([&app] { return branch_context(app); },
                    [&app](std::string_view event, const Json& payload) { app.emit(event, payload); },
                    app.runtime().clock());
  poller.run();
}

// The thread holds a reference to app, so app has to outlive the loop.
void start_chat_poller(desktop::App& app) {
  app.runtime().spawn_detached([&app] { chat_poller(app); });
}

}  // namespace vl::chat
