// The hop from any thread to the thread that runs the event loop, written once for every
// desktop back end. A back end gives it one primitive, "queue this function to the main loop"
// (g_main_context_invoke on GTK, a posted window message on Win32), and writes the rest of its
// window code as main-thread code: changes asked for by workers are queued here, and queries
// asked by workers wait here for the main thread's answer, for a bounded time.
//
// Thread safety: every member may be called from any thread. A worker that waits for a query
// holds none of this class's locks (there are none), so it cannot deadlock the loop through
// it; callers must not hold a lock of their own that the main thread may wait for.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "util/result.h"

namespace vl::desktop {

// What the hop needs of a window: whether it is gone, and how errors name it ("window `main`").
template <class T>
concept MainThreadTarget = requires(const T& t) {
  { t.closed() } -> std::convertible_to<bool>;
  { t.describe() } -> std::convertible_to<std::string>;
};

class MainThread {
 public:
  // Queues fn to the main loop; never runs it in the caller's thread, even on the main thread.
  // A function the loop drops unrun (at exit) is simply destroyed.
  using Post = std::function<void(std::function<void()>)>;

  // How long a worker waits for the main thread to answer a query.
  static constexpr std::chrono::milliseconds kQueryWait = std::chrono::seconds(5);

  // The thread that constructs this is the main thread.
  explicit MainThread(Post post, std::chrono::milliseconds query_wait = kQueryWait)
      : post_(std::move(post)), query_wait_(query_wait) {}

  bool is_current() const { return std::this_thread::get_id() == main_; }

  void post(std::function<void()> fn) const { post_(std::move(fn)); }

  // Runs fn at once on the main thread, else queues it there.
  void run(std::function<void()> fn) const {
    if (is_current()) {
      fn();
    } else {
      post(std::move(fn));
    }
  }

  // Runs fn on the main thread and waits for its answer: at once on the main thread; from
  // another thread for at most `wait`, after which it fails with "<what> did not answer in
  // time". fn must stay callable after a time-out (it may still run later).
  template <class R, class F>
  Result<R> ask(F&& fn, std::chrono::milliseconds wait, const std::string& what) const {
    if (is_current()) return fn();
    auto promise = std::make_shared<std::promise<Result<R>>>();
    auto future = promise->get_future();
    post([promise, fn = std::forward<F>(fn)]() mutable { promise->set_value(fn()); });
    const std::string late = what + " did not answer in time";
    if (future.wait_for(wait) != std::future_status::ready) return fail(late);
    try {
      return future.get();
    } catch (const std::future_error&) {
      return fail(late);  // the loop dropped the call unrun (it is ending)
    }
  }

  // A change of a window from any thread: fails at once when the window is closed, runs at
  // once on the main thread, else is queued and the caller goes on without waiting. A queued
  // change is dropped when the window has closed by the time the main thread gets to it.
  template <MainThreadTarget T, class F>
  Status change(std::shared_ptr<T> target, F&& fn) const {
    if (target->closed()) return closed_error(*target);
    if (is_current()) {
      fn();
      return {};
    }
    post([target = std::move(target), fn = std::forward<F>(fn)]() mutable {
      if (!target->closed()) fn();
    });
    return {};
  }

  // A query of a window from any thread: fn runs on the main thread while the window is open,
  // and the caller waits for its answer as ask() does.
  template <class R, MainThreadTarget T, class F>
  Result<R> query(std::shared_ptr<T> target, F&& fn) const {
    if (target->closed()) return fail(closed_error(*target).error());
    const std::string what = target->describe();
    return ask<R>(
        [target = std::move(target), fn = std::forward<F>(fn)]() mutable -> Result<R> {
          if (target->closed()) return fail(closed_error(*target).error());
          return fn();
        },
        query_wait_, what);
  }

  template <MainThreadTarget T>
  static Status closed_error(const T& target) {
    return fail(target.describe() + " is closed");
  }

 private:
  Post post_;
  std::chrono::milliseconds query_wait_;
  std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace vl::desktop
