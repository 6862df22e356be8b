// The steps of the launcher's process entry that come before the event loop: the single-instance
// claim, logging, and making the application context on a thread with a large stack. A failure
// of any of them ends the process with exit code 101 and one line on standard error; a later
// start of a launcher that already runs hands over and ends with exit code 0.
//
// Thread safety: all of these run on the main thread during start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.h"
#include "desktop/single_instance.h"

namespace vl::shell {

inline constexpr int kFatalExitCode = 101;
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Writes text and a line break to standard error and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view text);

// Becomes the running launcher, or hands the arguments to the running one and ends the process
// with exit code 0 (before any log file, window or tray exists). Fatal when the guard cannot be
// set.
std::shared_ptr<desktop::SingleInstance> claim_single_instance(const std::vector<std::string>& arguments,
                                                               const desktop::SingleInstance::Options& options = {});

// Has the application's self-updater release the guard just before it starts the new launcher.
void release_on_relaunch(desktop::App& app, const std::shared_ptr<desktop::SingleInstance>& guard);

// "<launcher folder>/logs"
std::filesystem::path log_folder();

// Standard output is logged to from the start; this adds "launcher.log" in folder (made when
// missing) and holds the libraries' targets to Warn. Fatal when the folder cannot be made or
// the file cannot be opened.
void start_logging(const std::filesystem::path& folder);

// Runs make on a new thread with an 8 MiB stack and waits for it. Fatal when the thread cannot
// be made or make throws.
void make_on_large_stack(const std::function<void()>& make);

}  // namespace vl::shell
