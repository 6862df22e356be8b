// Loops started on the runtime for the life of the application end when it shuts down, so none
// outlives the application handle it was given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "desktop/runtime.h"

using namespace std::chrono_literals;

TEST(RuntimeLoops, ShutdownEndsTheLoopsWaitingOnTheRuntime) {
  vl::desktop::Runtime runtime(1, 1);
  std::atomic<bool> ended{false};
  std::promise<void> waiting;
  runtime.spawn_detached([&] {
    waiting.set_value();
    while (runtime.wait_until(std::chrono::steady_clock::now() + 1h)) {
    }
    ended = true;
  });
  waiting.get_future().wait();
  runtime.shutdown();
  EXPECT_TRUE(ended);  // shutdown returned only once the loop had
  EXPECT_FALSE(runtime.wait_until(std::chrono::steady_clock::now() + 1h));
}
