// The one way the launcher runs a background loop that lives as long as the process (the push
// poller, the chat poller, the toast watchdog): passes on a clock that can be swapped, each pass
// saying when the next one begins, or passes on a fixed schedule of a period.
//
// The launcher's clock is the runtime's (Runtime::clock()): the steady clock, whose waits end
// early and answer false once the application shuts down, so no loop outlives the handle it was
// given. Tests hand the loop a clock they move themselves and wait on its state, never on time.
//
// Thread safety: a loop runs on the thread that calls run_loop or run_every (a thread of
// Runtime::spawn_detached in the launcher); a clock is shared by the loop and whoever ends it.
#pragma once

#include <chrono>
#include <functional>

namespace vl::desktop {

class LoopClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual time_point now() = 0;
  // Waits until t (answers at once when t has come); false ends the loop.
  virtual bool wait_until(time_point t) = 0;
  // Waits d from now; zero or less answers at once (still false once the loop is ended).
  bool pause(std::chrono::milliseconds d) { return wait_until(now() + d); }
};

// Runs passes until the clock ends the loop: each pass does its work and answers when the next
// one begins (now or earlier: at once).
void run_loop(LoopClock& clock, const std::function<LoopClock::time_point()>& pass);

// The tick of a fixed schedule that follows `tick` once a pass has ended at `now`: tick + period,
// or, when that has passed already, the latest tick that has come (which fires at once; the
// ticks missed before it are dropped, so a late pass never causes a burst).
LoopClock::time_point next_tick(LoopClock::time_point tick, std::chrono::milliseconds period,
                                LoopClock::time_point now);

// Passes on a fixed schedule: start + k * period, the first at once, the next ones by next_tick.
// A period below 1 ms counts as 1 ms.
void run_every(LoopClock& clock, std::chrono::milliseconds period, const std::function<void()>& pass);

}  // namespace vl::desktop
