// Starting the programs that the desktop tests and the benchmarks run beside them (Xvfb, a
// window manager, the launcher) away from the developer's own desktop session.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vl::test {

// This process's environment without what would reach the developer's own session (display,
// Wayland, D-Bus session bus, X authority, runtime folder, GDK back end, session manager), with
// extra set on top.
std::vector<std::string> session_free_env(const std::map<std::string, std::string>& extra);

// Starts argv (looked up in PATH) with session_free_env(env), in a process group of its own so
// that ending the group also ends what it started (a web view's processes). Standard input is
// /dev/null; standard output and error go to out_fd (/dev/null when -1); fd3, when not -1,
// becomes descriptor 3. Throws std::runtime_error("cannot start <program>: <reason>").
pid_t spawn_in_own_group(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int out_fd = -1, int fd3 = -1);

// The first line a child writes on fd (without its line end), read until the line end, the end
// of the stream or the time-out, whichever comes first; fd is left non-blocking. What a server
// started with "-displayfd 3" reports: its display number, once it accepts clients.
std::string read_first_line(int fd, std::chrono::milliseconds timeout);

}  // namespace vl::test
