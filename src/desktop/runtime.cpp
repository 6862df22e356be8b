#include "desktop/runtime.h"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vl::desktop {

namespace {

class RuntimeClock final : public LoopClock {
 public:
  explicit RuntimeClock(Runtime& runtime) : runtime_(runtime) {}
  time_point now() override { return std::chrono::steady_clock::now(); }
  bool wait_until(time_point t) override { return runtime_.wait_until(t); }

 private:
  Runtime& runtime_;
};

}  // namespace

struct Runtime::Impl {
  asio::io_context workers_ctx;
  asio::executor_work_guard<asio::io_context::executor_type> guard{workers_ctx.get_executor()};
  std::vector<std::thread> workers;
  std::unique_ptr<asio::thread_pool> blocking;
  std::atomic<bool> stopped{false};
  // The loops of spawn_detached that have not returned yet, and the wake-up of their waits.
  std::mutex loops_mu;
  std::condition_variable loops_cv;
  int loops_running = 0;
  std::unique_ptr<RuntimeClock> clock;
};

Runtime::Runtime(std::size_t workers, std::size_t blocking) : impl_(std::make_unique<Impl>()) {
  impl_->clock = std::make_unique<RuntimeClock>(*this);
  const std::size_t cores = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  // Command tasks hold their thread while they wait for the network (a manifest check with its
  // retry, a server probe, news with three tries, a self-update check), and the front end starts
  // a burst of them at once: the pool is sized for waiting tasks, not for cores, so a command
  // that only reads the settings is never queued behind them.
  if (workers == 0) workers = std::max<std::size_t>(16, 2 * cores);
  if (blocking == 0) blocking = std::max<std::size_t>(4, cores);
  impl_->blocking = std::make_unique<asio::thread_pool>(blocking);
  for (std::size_t i = 0; i < workers; ++i) {
    impl_->workers.emplace_back([ctx = &impl_->workers_ctx] { ctx->run(); });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> fn) {
  if (impl_->stopped) return;
  asio::post(impl_->workers_ctx, std::move(fn));
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  if (impl_->stopped) return;
  asio::post(*impl_->blocking, std::move(fn));
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (impl_->stopped) return;
  auto timer = std::make_shared<asio::steady_timer>(impl_->workers_ctx, delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) fn();
  });
}

void Runtime::spawn_detached(std::function<void()> fn) {
  std::lock_guard lk(impl_->loops_mu);
  if (impl_->stopped) return;
  ++impl_->loops_running;
  std::thread([impl = impl_.get(), fn = std::move(fn)] {
    fn();
    std::lock_guard lk(impl->loops_mu);
    --impl->loops_running;
    impl->loops_cv.notify_all();
  }).detach();
}

bool Runtime::wait_until(std::chrono::steady_clock::time_point t) {
  std::unique_lock lk(impl_->loops_mu);
  return !impl_->loops_cv.wait_until(lk, t, [this] { return impl_->stopped.load(); });
}

LoopClock& Runtime::clock() { return *impl_->clock; }

void Runtime::shutdown() {
  {
    std::unique_lock lk(impl_->loops_mu);
    if (impl_->stopped.exchange(true)) return;
    impl_->loops_cv.notify_all();
    impl_->loops_cv.wait_for(lk, std::chrono::seconds(30), [this] { return impl_->loops_running == 0; });
  }
  impl_->guard.reset();
  impl_->workers_ctx.stop();
  for (auto& t : impl_->workers) {
    if (t.joinable()) t.join();
  }
  impl_->blocking->stop();
  impl_->blocking->join();
}

}  // namespace vl::desktop
