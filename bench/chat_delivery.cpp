// How long a chat message takes from the backend answering the held receive to the page's
// "chat-incoming" event: the chat poller on the steady clock against the dev backend on
// loopback, one message posted after each receive is held. Prints the median and the worst.
//
//   bench_chat_delivery [messages]   (default 50)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "chat/poller.h"
#include "chat_backend.h"
#include "desktop/runtime.h"
#include "dev_backend.h"
#include "util/log.h"

namespace {
using Clock = std::chrono::steady_clock;
}

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  vl::log::remove_stdout_sink();
  vl::test::DevBackend api;
  vl::test::ChatBackend chat(api);
  chat.add_player("bench-token", 1);
  ::setenv("VANTOREL_CHAT_API_BASE", api.base_url().c_str(), 1);

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::time_point> arrivals;
  // The loop is left running at exit: its runtime is never shut down, so its clock never ends it.
  auto* runtime = new vl::desktop::Runtime(1, 1);
  std::thread loop([&, runtime] {
    vl::chat::ChatPoller poller(
        [] {
          return vl::chat::ContextResult(vl::chat::ChatContext{"bench-token", {}, 1, vl::Branch::Prod});
        },
        [&](std::string_view event, const vl::Json&) {
          if (event != "chat-incoming") return;
          std::lock_guard lk(mu);
          arrivals.push_back(Clock::now());
          cv.notify_all();
        },
        runtime->clock());
    poller.run();
  });
  loop.detach();

  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    if (!chat.wait_held(1, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the receive was never held\n");
      return 1;
    }
    chat.post(2, 1, "message " + std::to_string(i));
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, std::chrono::seconds(30), [&] { return arrivals.size() > static_cast<std::size_t>(i); })) {
      std::fprintf(stderr, "message %d never arrived\n", i);
      return 1;
    }
    const auto answered = chat.last_delivery().value();
    ms.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - answered).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "chat delivery over %d messages: median %.2f ms, worst %.2f ms (answer of the held receive to chat-incoming)\n",
      rounds, ms[ms.size() / 2], ms.back());
  std::fflush(stdout);
  std::_Exit(0);
}
