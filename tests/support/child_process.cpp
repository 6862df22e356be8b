/*
 * Starts helper programs cut off from the desktop session and reads the line they report back.
 * spawn_in_own_group() builds the environment with session_free_env(), wires the descriptors and
 * returns the pid without waiting for the child, which is left to the caller.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vl::test {

namespace {

// The pointers lead into v's strings, so v must outlive the result and stay unchanged; the closing
// null ends the array as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::vector<std::string> session_free_env(const std::map<std::string, std::string>& extra) {
  static const char* const kDropped[] = {"DISPLAY",         "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                                         "XDG_RUNTIME_DIR", "GDK_BACKEND",     "SESSION_MANAGER"};
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq);
    bool dropped = false;
    for (const char* d : kDropped) dropped = dropped || k == d;
    if (!dropped) env[k] = kv.substr(eq + 1);
  }
  // Applied after the dropping, so extra can put a variable such as DISPLAY back with its own
  // value.
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

pid_t spawn_in_own_group(const std::vector<std::string>& argv_in, const std::map<std::string, std::string>& env_in,
                         int out_fd, int fd3) {
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = session_free_env(env_in);
  auto cargv = c_strings(argv);
  auto cenv = c_strings(env);
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) throw std::runtime_error("cannot start " + argv_in.at(0) + ": " + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies dup2 makes do not inherit close-on-exec, so the child keeps them while devnull
  // itself closes.
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : devnull, 1);
  posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : devnull, 2);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(devnull);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv_in[0] + ": " + std::strerror(rc));
  return pid;
}

std::string read_first_line(int fd, std::chrono::milliseconds timeout) {
  using namespace std::chrono_literals;
  std::string line;
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    char c;
    // Reading one byte at a time leaves what follows the line in the stream. A failed read counts
    // as nothing yet and is retried until the time-out, which returns the part read so far.
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1 && c == '\n') break;
    if (n == 1)
      line += c;
    else if (n == 0)
      break;
    else
      std::this_thread::sleep_for(20ms);
  }
  return line;
}

}  // namespace vl::test
