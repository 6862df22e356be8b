// A loop clock (desktop/loop.h) that moves only when the test says so, for the background
// loops: every wait is recorded and held until the test advances the time past it or releases
// it, and the test waits on those states (a wait asked for, a wait blocked at a time), never on
// time itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "desktop/loop.h"

namespace vl::test {

class TestLoopClock final : public desktop::LoopClock {
 public:
  static constexpr std::chrono::seconds kStateWait{60};  // how long a test waits for a state

  const time_point start = time_point(std::chrono::hours(1000));

  time_point now() override {
    std::lock_guard lk(mu_);
    return now_;
  }
  bool wait_until(time_point t) override {
    std::unique_lock lk(mu_);
    if (stopped_) return false;
    targets_.push_back(t);
    cv_.notify_all();
    if (t <= now_) return true;
    pauses_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(t - now_));
    const std::size_t mine = pauses_.size();
    cv_.wait(lk, [&] { return stopped_ || now_ >= t || released_ >= mine; });
    if (stopped_) return false;
    now_ = std::max(now_, t);
    return true;
  }

  // Moves the time on; the waits it reaches end.
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    now_ += d;
    cv_.notify_all();
  }
  // Waits until the loop waits for t and t has not come.
  bool wait_blocked_at(time_point t) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kStateWait, [&] { return !targets_.empty() && targets_.back() == t && now_ < t; });
  }
  // Every time point the loop waited for, those that had come already included.
  std::vector<time_point> targets() {
    std::lock_guard lk(mu_);
    return targets_;
  }

  // Waits until the loop asks for its n-th pause (1-based: a wait for a time still to come)
  // and answers its length.
  std::chrono::milliseconds wait_pause(std::size_t n) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, kStateWait, [&] { return pauses_.size() >= n; })) {
      ADD_FAILURE() << "no pause " << n << " (only " << pauses_.size() << ")";
      return std::chrono::milliseconds(-1);
    }
    return pauses_[n - 1];
  }
  // Lets every pause up to the n-th end, the time moving to its end.
  void release(std::size_t n) {
    std::lock_guard lk(mu_);
    released_ = std::max(released_, n);
    cv_.notify_all();
  }
  // Lets every pause end as soon as it is asked for.
  void run_free() { release(SIZE_MAX); }
  std::size_t pauses() {
    std::lock_guard lk(mu_);
    return pauses_.size();
  }

  // Ends the loop: the wait it is in and every later one answer false.
  void stop() {
    std::lock_guard lk(mu_);
    stopped_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  time_point now_ = start;
  std::vector<time_point> targets_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::size_t released_ = 0;
  bool stopped_ = false;
};

}  // namespace vl::test
