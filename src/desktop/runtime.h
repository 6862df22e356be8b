// The asynchronous runtime: a worker pool for command tasks and short background work, a
// separate blocking pool for long file and network work (downloads, extraction), and timers.
// Every member is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "desktop/loop.h"

namespace vl::desktop {

class Runtime {
 public:
  // Zero picks a size: 16 workers at least (tasks may wait on the network), and as many blocking
  // threads as cores, 4 at least.
  explicit Runtime(std::size_t workers = 0, std::size_t blocking = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs fn on a worker thread. Tasks run concurrently and finish in any order.
  void spawn(std::function<void()> fn);
  // Runs fn on the blocking pool, which never holds up command tasks.
  void spawn_blocking(std::function<void()> fn);
  // Runs fn on a worker thread once delay has passed.
  void after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Starts a loop that lives as long as the process (pollers, watchdogs) on a thread of its
  // own, so a loop that waits never takes a worker away from command tasks. The loop waits with
  // wait_until and ends when it answers false.
  void spawn_detached(std::function<void()> fn);
  // For those loops: waits until t, or less when shutdown begins; false once shutdown has begun.
  bool wait_until(std::chrono::steady_clock::time_point t);
  // The clock those loops run on (desktop/loop.h): the steady clock, waited on with wait_until.
  LoopClock& clock();

  // Stops taking work, ends the loops (waiting up to 30 s for them to return, so none outlives
  // the application handle it was given) and joins the pools. Called once at exit; later spawns
  // are dropped.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::desktop
