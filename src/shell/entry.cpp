/*
 * Takes the process through the steps before its event loop, with each failure ending in fatal
 * instead of returning to the caller. claim_single_instance returns only in the process that
 * became the running instance, and the guard it returns is what release_on_relaunch later lets go
 * of. make_on_large_stack borrows a thread for one call and brings its failure back to the calling
 * thread.
 */
#include "shell/entry.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "desktop/product.h"
#include "self_update/self_update.h"
#include "settings/data_dir.h"
#include "util/log.h"
#include "util/log_file.h"

namespace vl::shell {

void fatal(std::string_view text) {
  // _exit does not flush stdio buffers, so earlier output would be lost without this.
  std::fflush(stdout);
  // A string_view need not end in a null byte, so the length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  // Worker threads may be running: static destructors must not run under them.
  ::_exit(kFatalExitCode);
}

std::shared_ptr<desktop::SingleInstance> claim_single_instance(const std::vector<std::string>& arguments,
                                                               const desktop::SingleInstance::Options& options) {
  char cwd_buf[4096];
  // An unreadable working folder, or one too long for the buffer, becomes an empty string and does
  // not stop the claim.
  std::string cwd = ::getcwd(cwd_buf, sizeof cwd_buf) != nullptr ? cwd_buf : "";
  auto claim = desktop::SingleInstance::claim(desktop::kAppIdentifier, arguments, cwd, options);
  if (!claim) fatal(fmt::format("error while running the application: single instance: {}", claim.error()));
  // Another launcher owns the instance, so this process ends with code 0 even when the handover
  // itself failed; that failure is only printed.
  if (claim->handed_over) {
    if (!claim->handover_error.empty()) {
      std::fprintf(stderr, "%s is already running but could not be reached: %s\n", desktop::kProductName,
                   claim->handover_error.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  }
  return std::shared_ptr<desktop::SingleInstance>(std::move(claim->guard));
}

void release_on_relaunch(desktop::App& app, const std::shared_ptr<desktop::SingleInstance>& guard) {
  // The new launcher that a self-update starts must become the running instance itself.
  self_update::set_before_relaunch(app, [weak = std::weak_ptr<desktop::SingleInstance>(guard)] {
    if (auto g = weak.lock()) g->release();
  });
}

std::filesystem::path log_folder() { return settings::launcher_dir() / "logs"; }

void start_logging(const std::filesystem::path& folder) {
  log::hold_library_targets_to_warn();
  if (auto r = log::start_file_logging(folder); !r) {
    fatal(fmt::format("error while running the application: logging: {}", r.error()));
  }
}

namespace {
struct LargeStackCall {
  const std::function<void()>* make = nullptr;
  std::string panic;
  bool panicked = false;
};

// An exception that left a thread's entry function would terminate the process without the message
// below, so its text is carried back in the struct.
void* large_stack_entry(void* arg) {
  auto* call = static_cast<LargeStackCall*>(arg);
  try {
    (*call->make)();
  } catch (const std::exception& e) {
    call->panicked = true;
    call->panic = e.what();
  } catch (...) {
    call->panicked = true;
    call->panic = "unknown error";
  }
  return nullptr;
}
}  // namespace

void make_on_large_stack(const std::function<void()>& make) {
  LargeStackCall call{&make, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread{};
  // The pthread calls return their error code instead of setting errno. A refused stack size skips
  // the creation and reaches the same check.
  if (err == 0) err = pthread_create(&thread, &attr, &large_stack_entry, &call);
  pthread_attr_destroy(&attr);
  if (err != 0)
    fatal(fmt::format("unable to create thread with 8MiB stack: {} (os error {})", std::strerror(err), err));
  // call lives on this stack frame and the thread writes to it, so the join must come before
  // panicked is read and before this function returns.
  pthread_join(thread, nullptr);
  if (call.panicked) fatal(fmt::format("the generated application context panicked during creation: {}", call.panic));
}

}  // namespace vl::shell
