#include "chat/poller.h"

#include <algorithm>
#include <thread>

#include "chat/client.h"
#include "chat/page_filter.h"
#include "chat/text.h"
#include "util/log.h"

namespace vl::chat {

namespace {

class SteadyClock final : public PollerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool pause(std::chrono::milliseconds d) override {
    if (d.count() > 0) std::this_thread::sleep_for(d);
    return true;
  }
};

std::int64_t seed_cursor(const ConversationsPage& page) {
  if (page.conversations.empty()) return 0;
  std::int64_t best = page.conversations.front().last_message.message_id;
  for (const auto& c : page.conversations) best = std::max(best, c.last_message.message_id);
  return best;
}

}  // namespace

PollerClock& steady_poller_clock() {
  static SteadyClock clock;
  return clock;
}

Json chat_state_payload(bool connected, bool relogin) {
  Json o = Json::object();
  o["connected"] = connected;
  if (relogin) o["reason"] = "relogin_required";
  return o;
}

ChatPoller::ChatPoller(ContextSource context, Emit emit, PollerClock& clock, PollerTiming timing)
    : context_(std::move(context)),
      emit_(std::move(emit)),
      clock_(clock),
      timing_(timing),
      backoff_(timing.backoff_first) {}

bool ChatPoller::back_off() {
  const bool go_on = clock_.pause(backoff_);
  backoff_ = std::min(backoff_ * 2, timing_.backoff_max);
  return go_on;
}

bool ChatPoller::pass() {
  auto log = log::get(log::kCore);
  auto ctx = context_();
  if (!ctx) {
    emit_("chat-state", chat_state_payload(false, ctx.error() == ChatContextError::NotSignedIn));
    cursor_ = 0;
    seeded_for_.reset();
    return clock_.pause(timing_.unavailable_pause);
  }
  const std::pair<std::int64_t, Branch> account{ctx->player_id, ctx->branch};

  if (seeded_for_ != account) {
    auto page = fetch_conversations(ctx->token, ctx->branch_token);
    if (!page) {
      log->warn("chat poller: cursor seed failed: {}", log_excerpt(page.error()));
      emit_("chat-state", chat_state_payload(false, false));
      return back_off();
    }
    cursor_ = seed_cursor(*page);
    seeded_for_ = account;
    backoff_ = timing_.backoff_first;
  }

  const auto started = clock_.now();
  auto batch = receive_messages(ctx->token, ctx->branch_token, cursor_);
  if (!batch) {
    log->warn("chat poller: receive failed: {}", log_excerpt(batch.error()));
    emit_("chat-state", chat_state_payload(false, false));
    return back_off();
  }

  // The account may have changed while the receive was held: its batch is not for the page.
  auto now_ctx = context_();
  if (!now_ctx || now_ctx->player_id != account.first || now_ctx->branch != account.second) {
    seeded_for_.reset();
    cursor_ = 0;
    return clock_.pause(std::chrono::milliseconds(0));
  }

  emit_("chat-state", chat_state_payload(true, false));
  backoff_ = timing_.backoff_first;
  const bool brought_news = !batch->messages.empty() && batch->cursor != cursor_;
  if (!batch->messages.empty()) {
    cursor_ = batch->cursor;
    auto shown = messages_for_player(batch->messages, account.first);
    if (!shown.empty()) emit_("chat-incoming", messages_json(shown));
  }
  if (brought_news) return clock_.pause(std::chrono::milliseconds(0));
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - started);
  return clock_.pause(std::max(timing_.quiet_floor - spent, std::chrono::milliseconds(0)));
}

void ChatPoller::run() {
  for (;;) {
    bool go_on = true;
    try {
      go_on = pass();
    } catch (const std::exception& e) {
      // A pass that throws must not end chat for the rest of the session.
      log::get(log::kCore)->error("chat poller: pass failed: {}", log_excerpt(e.what()));
      go_on = back_off();
    }
    if (!go_on) return;
  }
}

void chat_poller(desktop::App& app) {
  ChatPoller poller([&app] { return branch_context(app); },
                    [&app](std::string_view event, const Json& payload) { app.emit(event, payload); },
                    steady_poller_clock());
  poller.run();
}

void start_chat_poller(desktop::App& app) {
  app.runtime().spawn_detached([&app] { chat_poller(app); });
}

}  // namespace vl::chat
