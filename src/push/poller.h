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

// The poller's time: a monotonic clock and a wait on it. The launcher's clock is the system's
// monotonic clock (it stands still while the machine sleeps), waited on through the runtime so
// the loop ends when the application shuts down.
class PollClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~PollClock() = default;
  virtual time_point now() = 0;
  // Waits until t (at once when t has passed). False ends the poller.
  virtual bool sleep_until(time_point t) = 0;
};

struct PollerOptions {
  PollClock* clock = nullptr;  // none: the monotonic clock waited on through app.runtime()
  std::chrono::milliseconds period = kPollPeriod;
};

// The poller's loop on the calling thread: the wait for the page's language, then one pass on
// every tick of a fixed schedule (start + k * period, first tick at once). A tick missed because
// a pass ran late fires at once; several missed ticks fire once, not in a burst. Returns only
// when the clock ends it.
void run_push_poller(desktop::App& app, const PollerOptions& options = {});

// The launcher's period: 90 s. The desktop tests, which run the real launcher with the test
// hooks on (VANTOREL_TEST_HOOKS=1), shorten it with VANTOREL_TEST_PUSH_PERIOD_MS (100 at least).
std::chrono::milliseconds launcher_poll_period();

// Starts run_push_poller on a loop thread of the runtime, for the life of the application.
void push_poller(desktop::App& app);

}  // namespace vl::push
