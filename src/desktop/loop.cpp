/*
 * Alternates passes with waits on the clock, each pass returning the time to wait for, until a
 * wait answers false.
 */
#include "desktop/loop.h"

#include <algorithm>

namespace vl::desktop {

void run_loop(LoopClock& clock, const std::function<LoopClock::time_point()>& pass) {
  while (clock.wait_until(pass())) {
  }
}

LoopClock::time_point next_tick(LoopClock::time_point tick, std::chrono::milliseconds period,
                                LoopClock::time_point now) {
  period = std::max(period, std::chrono::milliseconds(1));
  auto next = tick + period;
  // Whole periods only: tick 0, period 10 and now 37 give 10 + 2 * 10 = 30, already due.
  if (next < now) next += ((now - next) / period) * period;
  return next;
}

void run_every(LoopClock& clock, std::chrono::milliseconds period, const std::function<void()>& pass) {
  auto tick = clock.now();
  // run_loop passes before it waits, so an ended clock must be caught here.
  if (!clock.wait_until(tick)) return;
  run_loop(clock, [&] {
    pass();
    tick = next_tick(tick, period, clock.now());
    return tick;
  });
}

}  // namespace vl::desktop
