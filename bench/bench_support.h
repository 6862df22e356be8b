// What the benchmarks share: timing, medians, running a peer's shell command, and rounds in which
// the sides take turns going first, so no side always profits from a warm cache or a quiet
// moment of a loaded machine.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vl::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The exit status of a shell command (-1 when it did not exit normally).
inline int run_shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) && WEXITSTATUS(rc) != 127 ? WEXITSTATUS(rc) : -1;
}

// "'text'" for a shell, with any single quote in it kept.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One side of a comparison: prepare runs untimed before each timed run (removing the previous
// output, writing dirty pages back); run answers false when the side failed.
struct Side {
  Side(std::string n, std::function<void()> prep, std::function<bool()> body)
      : name(std::move(n)), prepare(std::move(prep)), run(std::move(body)) {}
  std::string name;
  std::function<void()> prepare;
  std::function<bool()> run;
  std::vector<double> seconds;
};

// rounds rounds of every side; in round r the sides start at side r (mod their number), so each
// goes first as often as the others. Answers false (after printing which) when a side failed.
inline bool run_rounds(std::vector<Side>& sides, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d:", r + 1);
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(static_cast<std::size_t>(r) + k) % sides.size()];
      if (side.prepare) side.prepare();
      const auto t0 = Clock::now();
      if (!side.run()) {
        std::printf("\n%s failed\n", side.name.c_str());
        return false;
      }
      side.seconds.push_back(seconds_since(t0));
      std::printf("  %s %.3f s", side.name.c_str(), side.seconds.back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return true;
}

// The spread of a side's runs as a share of its median, to say when a figure is noisy.
inline double spread(const std::vector<double>& v) {
  if (v.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const double m = median(v);
  return m > 0 ? (*hi - *lo) / m : 0;
}

// "goal met" or "GOAL MISSED" for a ratio that should stay at or below the limit.
inline const char* verdict(double ratio, double limit) { return ratio <= limit ? "goal met" : "GOAL MISSED"; }

}  // namespace vl::bench
