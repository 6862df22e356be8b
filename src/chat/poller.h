// The chat poller: the background loop that brings new private messages to the page without
// the page asking. Each pass checks which account may chat on the effective branch, seeds a
// receive cursor from the conversation list once per account, holds a long poll on the
// receive endpoint and tells every window the outcome: "chat-state" ({"connected":..} and,
// while nobody is signed in on the branch, "reason":"relogin_required") and "chat-incoming"
// (the received messages).
//
// Pauses: 5 s while chat cannot be used; after a failed seed or receive a back-off of 1, 2, 4,
// ... 30 s that goes back to 1 s after a successful seed or a delivered receive; a receive that
// brought nothing new makes its pass last at least 1 s, so a backend that answers at once
// cannot spin the loop; a receive with new messages goes on at once.
//
// A batch whose body passes the chat client's cap would come back the same at every try with
// the same cursor, and chat would stay disconnected for good: the poller moves its cursor on to
// the newest message the conversation list names and hands the page those newest messages (the
// page reads the rest from the conversation's history, and its list and counts refresh). When
// the list names nothing newer it backs off as after any failed receive.
//
// Thread safety: a ChatPoller belongs to the one thread that runs it. start_chat_poller may be
// called from any thread; the loop then runs on a thread of its own for the life of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "chat/context.h"
#include "desktop/app.h"
#include "desktop/loop.h"
#include "util/json_record.h"

namespace vl::chat {

// The poller's two events, sent to every window.
inline constexpr const char* kChatStateEvent = "chat-state";
inline constexpr const char* kChatIncomingEvent = "chat-incoming";

struct PollerTiming {
  std::chrono::milliseconds unavailable_pause{5'000};
  std::chrono::milliseconds backoff_first{1'000};
  std::chrono::milliseconds backoff_max{30'000};
  std::chrono::milliseconds quiet_floor{1'000};
};

// {"connected":<connected>} with "reason":"relogin_required" after it when relogin is true.
Json chat_state_payload(bool connected, bool relogin);

class ChatPoller {
 public:
  using ContextSource = std::function<ContextResult()>;
  using Emit = std::function<void(std::string_view event, const Json& payload)>;
  using time_point = desktop::LoopClock::time_point;

  // The launcher's clock is the runtime's (its waits end when the application shuts down);
  // tests step their own.
  ChatPoller(ContextSource context, Emit emit, desktop::LoopClock& clock, PollerTiming timing = {});

  // One pass of the loop; answers when the next one begins.
  time_point pass();
  // Passes until the clock ends the loop (the launcher's ends it at shutdown).
  void run();

  std::int64_t cursor() const { return cursor_; }
  std::chrono::milliseconds backoff() const { return backoff_; }

 private:
  time_point back_off();
  bool same_account(const std::pair<std::int64_t, Branch>& account);
  bool skip_unreadable(const ChatContext& ctx);

  ContextSource context_;
  Emit emit_;
  desktop::LoopClock& clock_;
  PollerTiming timing_;
  std::int64_t cursor_ = 0;
  std::chrono::milliseconds backoff_;
  std::optional<std::pair<std::int64_t, Branch>> seeded_for_;
};

// The loop of the launcher: the effective branch's context, events to every window, the
// runtime's clock. Returns when the application shuts down.
void chat_poller(desktop::App& app);
// Starts chat_poller once on a long-lived thread of the runtime and returns at once.
void start_chat_poller(desktop::App& app);

}  // namespace vl::chat
