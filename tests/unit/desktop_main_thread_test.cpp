// The hop to the main thread that every desktop back end's window operations go through,
// driven by a small main loop of the test's own (a thread that runs what is queued to it).
#include "desktop/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vl::desktop {
namespace {

using namespace std::chrono_literals;

// What the loop does with a queued function.
enum class Loop { Runs, Keeps, Drops };

// A main loop on a thread of its own; the MainThread is made there, so that thread is "main".
class TestLoop {
 public:
  explicit TestLoop(Loop mode, std::chrono::milliseconds wait = MainThread::kQueryWait) : mode_(mode) {
    std::promise<void> made;
    thread_ = std::thread([this, wait, &made] {
      hop_ = std::make_unique<MainThread>([this](std::function<void()> fn) { queue(std::move(fn)); }, wait);
      made.set_value();
      run();
    });
    made.get_future().wait();
  }
  ~TestLoop() {
    queue_ending();
    thread_.join();
  }
  const MainThread& hop() const { return *hop_; }
  // Runs what was kept, in order, and from now on everything queued.
  void start_running() {
    std::lock_guard lk(mu_);
    mode_ = Loop::Runs;
    for (auto& fn : kept_) queue_.push_back(std::move(fn));
    kept_.clear();
    cv_.notify_one();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void queue(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    if (mode_ == Loop::Drops) return;  // destroyed unrun
    if (mode_ == Loop::Keeps) {
      kept_.push_back(std::move(fn));
      return;
    }
    queue_.push_back(std::move(fn));
    cv_.notify_one();
  }
  void queue_ending() {
    std::lock_guard lk(mu_);
    ending_ = true;
    cv_.notify_one();
  }
  void run() {
    std::unique_lock lk(mu_);
    while (true) {
      cv_.wait(lk, [&] { return ending_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      fn();
      lk.lock();
    }
  }

  Loop mode_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_, kept_;
  bool ending_ = false;
  std::unique_ptr<MainThread> hop_;
  std::thread thread_;
};

// A stand-in window: closes on request, and records on which thread its changes ran.
struct FakeWindow {
  std::atomic<bool> is_closed{false};
  std::mutex mu;
  std::vector<int> applied;
  std::vector<std::thread::id> threads;
  bool closed() const { return is_closed; }
  std::string describe() const { return "window `fake`"; }
};

// Runs fn on a worker thread and answers its value.
template <class F>
auto on_worker(F fn) {
  std::optional<decltype(fn())> out;
  std::thread([&] { out.emplace(fn()); }).join();
  return std::move(*out);
}

TEST(MainThread, WorkersChangesAndQueriesRunOnTheMainThreadInOrder) {
  TestLoop loop(Loop::Runs);
  auto win = std::make_shared<FakeWindow>();
  for (int i = 0; i < 5; ++i) {
    Status s = on_worker([&] {
      return loop.hop().change(win, [&, i] {
        std::lock_guard lk(win->mu);
        win->applied.push_back(i);
        win->threads.push_back(std::this_thread::get_id());
      });
    });
    ASSERT_TRUE(s) << s.error();
  }
  // A query queued after the changes sees them all: the loop runs them in the order queued.
  auto seen = on_worker([&] {
    return loop.hop().query<std::vector<int>>(win, [&]() -> Result<std::vector<int>> {
      std::lock_guard lk(win->mu);
      return win->applied;
    });
  });
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, (std::vector<int>{0, 1, 2, 3, 4}));
  for (auto id : win->threads) EXPECT_EQ(id, loop.id());
}

TEST(MainThread, OnTheMainThreadChangesAndQueriesRunAtOnce) {
  // Made on this thread, so this thread is its main thread: nothing may be queued.
  MainThread here([](std::function<void()>) { ADD_FAILURE() << "queued a call made on the main thread"; });
  auto win = std::make_shared<FakeWindow>();
  bool ran = false;
  Status s = here.change(win, [&] { ran = true; });
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(ran);
  auto r = here.query<int>(win, []() -> Result<int> { return 7; });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 7);
}

TEST(MainThread, AWorkerGetsAClearErrorInsteadOfWaitingForever) {
  struct Case {
    const char* what;
    Loop loop;
    bool close_first;
    std::string error;
  };
  const Case cases[] = {
      {"the loop never gets to the query", Loop::Keeps, false, "window `fake` did not answer in time"},
      {"the loop drops the query unrun (at exit)", Loop::Drops, false, "window `fake` did not answer in time"},
      {"the window is closed", Loop::Runs, true, "window `fake` is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestLoop loop(c.loop, 50ms);
    auto win = std::make_shared<FakeWindow>();
    win->is_closed = c.close_first;
    auto r = on_worker([&] { return loop.hop().query<int>(win, []() -> Result<int> { return 1; }); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    if (c.close_first) {
      Status s = on_worker([&] { return loop.hop().change(win, [] { ADD_FAILURE() << "ran on a closed window"; }); });
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(MainThread, AChangeQueuedBeforeTheWindowClosedIsDropped) {
  TestLoop loop(Loop::Keeps);
  auto win = std::make_shared<FakeWindow>();
  std::atomic<bool> ran{false};
  // Both are asked while the window is open, so both are queued; the close runs first.
  Status closing = on_worker([&] { return loop.hop().change(win, [&] { win->is_closed = true; }); });
  ASSERT_TRUE(closing) << closing.error();
  Status s = on_worker([&] { return loop.hop().change(win, [&] { ran = true; }); });
  ASSERT_TRUE(s) << s.error();
  loop.start_running();
  // Queued behind both: once it answers, the change has had its turn.
  auto after = on_worker([&] { return loop.hop().ask<int>([]() -> Result<int> { return 0; }, 5s, "the loop"); });
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(win->closed());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vl::desktop
