// What the benchmarks share: timing, medians, running a peer's shell command, and rounds in which
// the sides take turns going first, so no side always profits from a warm cache or a quiet
// moment of a loaded machine.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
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
  // Processor time (user + system) of the benchmark's process and of the children it waited for
  // during each run: what the side costs a machine whose cores are all busy.
  std::vector<double> cpu_seconds;
};

// User + system time of this process and of its waited-for children so far.
inline double cpu_seconds_used() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    if (::getrusage(who, &u) != 0) continue;
    for (const timeval& t : {u.ru_utime, u.ru_stime}) total += static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  }
  return total;
}

// rounds rounds of every side; in round r the sides start at side r (mod their number), so each
// goes first as often as the others when rounds is a multiple of their number (as evenly as the
// rounds allow otherwise). Answers false (after printing which) when a side failed.
inline bool run_rounds(std::vector<Side>& sides, int rounds) {
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d:", r + 1);
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& side = sides[(static_cast<std::size_t>(r) + k) % sides.size()];
      if (side.prepare) side.prepare();
      const double cpu0 = cpu_seconds_used();
      const auto t0 = Clock::now();
      if (!side.run()) {
        std::printf("\n%s failed\n", side.name.c_str());
        return false;
      }
      side.seconds.push_back(seconds_since(t0));
      side.cpu_seconds.push_back(cpu_seconds_used() - cpu0);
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

// The one-minute load average of /proc/loadavg (-1 when it cannot be read): the other work on
// the machine, which the ratios depend on once the cores are busy.
inline double load_average() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The kind of file system that holds path ("ext4", "tmpfs", ...): writes to the page cache of a
// disk's file system cost more than to tmpfs, so a figure means little without it.
inline std::string file_system_name(const std::string& path) {
  struct statfs st {};
  if (::statfs(path.c_str(), &st) != 0) return "unknown";
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x01021994:
      return "tmpfs";
    case 0x9123683E:
      return "btrfs";
    case 0x58465342:
      return "xfs";
    default:
      return "file system type " + std::to_string(static_cast<unsigned long>(st.f_type));
  }
}

// The closing line of a benchmark: how its figures were taken.
inline void print_conditions(int rounds, double load_at_start) {
  std::printf(
      "(medians of %d rounds, sides alternating first; cores: %u; load average %.1f at the start, %.1f at the end)\n",
      rounds, std::thread::hardware_concurrency(), load_at_start, load_average());
}

// "goal met" or "GOAL MISSED" for a ratio that should stay at or below the limit.
inline const char* verdict(double ratio, double limit) { return ratio <= limit ? "goal met" : "GOAL MISSED"; }

}  // namespace vl::bench
