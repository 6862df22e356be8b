#include "capped_child.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vl::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

// A "Vm...:" line of /proc/self/status in bytes, 0 when missing.
std::uint64_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
  }
  return 0;
}

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// System calls in which a thread waits without holding anything of the allocator's.
bool is_parking_call(long nr) {
  switch (nr) {
    case SYS_futex:
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
    case SYS_accept:
    case SYS_accept4:
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_wait4:
    case SYS_read:
      return true;
    default:
      return false;
  }
}

// Whether every thread but this one is in a parking call, from /proc/self/task/<tid>/syscall
// (its first field: the call's number, or "running").
bool other_threads_parked() {
  const auto self = static_cast<long>(::syscall(SYS_gettid));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (std::atol(task.path().filename().c_str()) == self) continue;
    std::ifstream in(task.path() / "syscall");
    std::string first;
    if (!(in >> first)) continue;  // the thread has just ended
    if (first == "running" || !std::all_of(first.begin(), first.end(), ::isdigit)) return false;
    if (!is_parking_call(std::atol(first.c_str()))) return false;
  }
  return true;
}

}  // namespace

void wait_for_parked_threads() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Twice in a row: a thread seen in a call between two of its allocations has moved on by then.
  int quiet = 0;
  while (quiet < 2 && std::chrono::steady_clock::now() < deadline) {
    quiet = other_threads_parked() ? quiet + 1 : 0;
    std::this_thread::yield();
  }
}

bool address_space_cap_works() { return !kAsan; }

ChildOutcome run_in_capped_child(const std::function<std::string(const std::function<void()>& cap_now)>& body,
                                 std::uint64_t extra_bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  wait_for_parked_threads();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    // Large blocks come from mmap and go back when freed; one arena keeps the address space
    // that threads reserve small and predictable.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_ARENA_MAX, 1);
    std::uint64_t baseline = 0;
    auto cap_now = [&] {
      if (std::FILE* f = std::fopen("/proc/self/clear_refs", "we")) {
        std::fputs("5", f);  // resets the peak of resident memory
        std::fclose(f);
      }
      baseline = status_bytes("VmRSS");
      if (!kAsan) {
        const rlim_t cap = static_cast<rlim_t>(status_bytes("VmSize") + extra_bytes);
        struct rlimit lim {
          cap, cap
        };
        ::setrlimit(RLIMIT_AS, &lim);
      }
    };
    std::string answer;
    try {
      answer = body(cap_now);
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    const std::uint64_t peak = status_bytes("VmHWM");
    write_all(fds[1], std::to_string(peak > baseline ? peak - baseline : 0) + "\n" + answer);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  ChildOutcome out;
  while (::waitpid(pid, &out.wait_status, 0) < 0 && errno == EINTR) {
  }
  const auto nl = got.find('\n');
  if (nl != std::string::npos && WIFEXITED(out.wait_status) && WEXITSTATUS(out.wait_status) == 0) {
    out.reported = true;
    out.peak_bytes = std::stoull(got.substr(0, nl));
    out.answer = got.substr(nl + 1);
  }
  return out;
}

}  // namespace vl::test
