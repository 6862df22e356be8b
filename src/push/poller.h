// The background task that watches the push feed while the launcher runs: every 90 s it asks
// for the items since its cursor, raises at most three toasts for new ones, raises the cursor
// and sends the page the fetched items above the clearing floor ("notifications-updated"). The
// first successful pass after a start takes the recent feed as known and raises no toast.
//
// Thread safety: the poller runs on a thread of its own; PushSeenIds may be used from any
// thread. No lock is held across a wait, a request or a toast.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "desktop/app.h"
#include "desktop/loop.h"
#include "push/feed.h"

namespace vl::push {

inline constexpr std::chrono::milliseconds kPollPeriod{90000};
inline constexpr int kLocaleChecks = 15;
inline constexpr std::chrono::milliseconds kLocaleCheckPause{100};
inline constexpr std::size_t kBacklogItems = 50;
inline constexpr int kToastsPerPass = 3;
inline constexpr const char* kNotificationsUpdated = "notifications-updated";

// The ids this process has considered for a toast (managed state of the application, made
// empty on first use). Ids are only added.
class PushSeenIds {
 public:
  // Adds id; true when it was not there before.
  bool mark(std::int64_t id);
  void mark_page(const std::vector<PushFeedItem>& items);
  bool contains(std::int64_t id) const;

 private:
  mutable std::mutex mu_;
  std::unordered_set<std::int64_t> ids_;
};

struct PollerOptions {
  // None: the runtime's clock, the system's monotonic clock (it stands still while the machine
  // sleeps) whose waits end when the application shuts down.
  desktop::LoopClock* clock = nullptr;
  std::chrono::milliseconds period = kPollPeriod;
};

// The poller's loop on the calling thread: the wait for the page's language, then one pass on
// every tick of a fixed schedule (desktop::run_every: start + k * period, first tick at once; a
// tick missed because a pass ran late fires at once, several missed ticks fire once, not in a
// burst). Returns only when the clock ends it.
void run_push_poller(desktop::App& app, const PollerOptions& options = {});

// Starts run_push_poller on a loop thread of the runtime, for the life of the application, every
// 90 s; the desktop tests' launcher may register a shorter period (desktop::LoopPeriods).
void push_poller(desktop::App& app);

}  // namespace vl::push
