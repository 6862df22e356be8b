// The toast pop-up: one toast (ToastPayload), the queue that holds toasts while the pop-up's
// page is not ready (ToastState), the call that raises a toast (show_toast), the window itself
// (build_toast_window, prewarm_toast_window), the three calls through which the page sizes,
// shows and hides it, and the watchdog that hides a pop-up left up too long.
//
// Thread safety: every function may be called from any thread. ToastState's members take its
// own lock only for one short step; no window operation or event runs under it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app.h"
#include "desktop/loop.h"
#include "util/result.h"

namespace vl::toast {

inline constexpr const char* kToastLabel = "toast";
inline constexpr const char* kToastPage = "index.html?view=toast";
inline constexpr const char* kToastShowEvent = "toast://show";
// The pop-up's size in logical pixels: also the largest the page may ask for.
inline constexpr double kPopupWidth = 368;
inline constexpr double kPopupHeight = 392;
inline constexpr std::size_t kQueueBound = 50;
inline constexpr std::chrono::milliseconds kWatchdogPeriod{2000};
inline constexpr std::int64_t kWatchdogThresholdSeconds = 20;

struct ToastPayload {
  std::int64_t id = 0;  // the push item's id; 0 for chat, alert and test toasts
  std::string title;
  std::string body;
  std::optional<std::string> category;  // "chat", "test" or the push item's category
  std::optional<std::int64_t> peer_id;  // the chat peer a click opens

  // id, title, body, then category and peer_id only when present.
  Json to_json() const;
  bool operator==(const ToastPayload&) const = default;
};

// Managed state for tests that watch what is raised without a pop-up window: while one is
// registered with a show function, show_toast hands every toast to it instead of the pop-up.
struct ToastSink {
  std::function<Status(const ToastPayload&)> show;
};

// Seconds on the clock the watchdog measures with. The launcher's is the monotonic clock, so a
// step of the wall clock neither hides a live pop-up nor strands a stuck one.
using SecondsClock = std::function<std::int64_t()>;
std::int64_t monotonic_seconds();
// The seconds of a loop clock (desktop/loop.h), for a state whose watchdog runs on that clock.
SecondsClock seconds_of(desktop::LoopClock& clock);

// The pop-up's shared state, registered once by the set-up step.
class ToastState {
 public:
  explicit ToastState(SecondsClock clock = monotonic_seconds) : clock_(std::move(clock)) {}

  // The pop-up window as a caller found it; none when it is missing. Only its identity is used:
  // the page that called in belongs to one window, and a window made again has a new page.
  using WindowRef = std::shared_ptr<const void>;

  // What show_toast does with a toast: emit it at once (the window's page has called in since
  // the window was made and has not gone since) or keep it until that page asks (the window is
  // missing, or its page has not called in yet). A window made anew is not ready until its own
  // page calls in, whatever the page of the window before it did.
  enum class Plan { EmitNow, Queued };
  Plan admit(const WindowRef& window, ToastPayload payload);
  // The page of `window` has called in: it is ready, and takes every waiting toast, oldest first.
  std::vector<ToastPayload> take_pending(const WindowRef& window);
  // The page went away (reload, crash, a new window's first load): toasts wait again until it
  // calls in.
  void page_gone();

  struct SizeChange {
    bool unchanged = false;   // the pop-up is up at exactly this size already
    bool was_hidden = false;  // no size was set: the pop-up is hidden
  };
  SizeChange apply_size(double width, double height);
  // The pop-up counts as hidden again.
  void clear_size();
  // A show that failed: the size is forgotten so the next request tries again.
  void forget_size(double width, double height);
  bool sized() const;

  std::int64_t now() const { return clock_(); }
  // When the pop-up last began to show toasts, on the state's clock: it was shown, or its page
  // was handed a toast (at once, or the waiting ones when it called in). 0 while none is up. A
  // toast that only waits for the page does not count: the watchdog measures from the showing.
  std::atomic<std::int64_t> last_toast_at{0};
  // Set by the first successful show and never cleared.
  std::atomic<bool> popup_shown{false};

 private:
  SecondsClock clock_;
  mutable std::mutex mu_;
  std::optional<std::pair<double, double>> last_size_;
  std::deque<ToastPayload> pending_;
  // The window whose page has called in; empty while no page is ready.
  std::weak_ptr<const void> ready_window_;
};

// Raises one toast: makes the window first when it is missing (one made meanwhile by another
// caller serves as well), then emits the toast to the window's page when that is ready and
// otherwise queues it for the page. Answers the error text when no window can be made (the
// toast stays queued for the next window).
Status show_toast(desktop::App& app, const ToastPayload& payload);

// The pop-up window, hidden: a notification pop-up, undecorated, transparent, kept above, never
// focused, off the taskbar. Answers the desktop layer's creation error.
Result<std::shared_ptr<desktop::Window>> build_toast_window(desktop::App& app);
// Makes the hidden pop-up at start-up unless it exists; a failure is logged.
void prewarm_toast_window(desktop::App& app);

// The page's three calls. toast_window_ready answers the waiting toasts as a JSON array.
Json toast_window_ready(desktop::App& app);
// Resizes the pop-up to the page's content (logical pixels, clamped to 1..368 x 1..392, the
// full size for a value that is not finite), places it at the bottom right of the main
// window's monitor and shows it without activating it when it was hidden.
void show_toast_window(desktop::App& app, double width, double height);
void hide_toast_window(desktop::App& app);

// One watchdog look: hides a pop-up that has been up more than 20 s since it was shown or last
// handed a toast.
void toast_watchdog_tick(desktop::App& app);
// The watchdog's loop on the calling thread (desktop::run_every: a look at once, then one every
// period) until the clock ends it. The state's clock must read the same time (seconds_of).
void run_toast_watchdog(desktop::App& app, desktop::LoopClock& clock, std::chrono::milliseconds period);
// Starts run_toast_watchdog on a loop thread of the runtime, on the runtime's clock.
void toast_watchdog(desktop::App& app, std::chrono::milliseconds period = kWatchdogPeriod);

}  // namespace vl::toast
