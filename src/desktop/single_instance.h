// One running launcher per application identifier and user. The first start becomes the
// running instance and listens; a later start hands its arguments and working folder over and
// ends. The guard is a lock file and a Unix socket in a private (0700) folder of the user's
// runtime folder (without one, of the user's cache folder): the lock is the kernel's, so a
// crashed launcher leaves no stale claim, and a socket file it left behind is replaced by the
// next running instance.
//
// Thread safety: every member is thread-safe. The handler runs on the guard's own listener
// thread; callers that touch windows marshal to the main thread themselves.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl::desktop {

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> arguments, std::string working_directory)>;

  struct Options {
    // Where the private folder is made; empty: $XDG_RUNTIME_DIR, else the user's cache folder.
    std::filesystem::path runtime_dir;
    // How long a later start keeps trying to reach a running instance that is still starting.
    std::chrono::milliseconds connect_timeout{5000};
  };

  // The outcome of a start: either this process is the running instance (guard set), or it
  // handed over to the running one (guard empty) and should end with exit code 0.
  struct Claim {
    std::unique_ptr<SingleInstance> guard;
    bool handed_over = false;
    // Set when the running instance could not be told (it held the claim but did not answer).
    std::string handover_error;
  };

  static Result<Claim> claim(std::string_view identifier, const std::vector<std::string>& arguments,
                             const std::string& working_directory, const Options& options);
  static Result<Claim> claim(std::string_view identifier, const std::vector<std::string>& arguments,
                             const std::string& working_directory) {
    return claim(identifier, arguments, working_directory, Options{});
  }

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Installs the handler of later starts. Hand-overs that arrived before it are delivered to
  // it at once, in order.
  void set_handler(Handler handler);

  // Stops listening and gives up the claim, so another launcher (the one a self-update starts)
  // can become the running instance. Idempotent.
  void release();

  std::filesystem::path folder() const { return folder_; }

 private:
  struct Listener;
  SingleInstance(std::filesystem::path folder, int lock_fd, int listen_fd);
  void deliver(std::vector<std::string> arguments, std::string working_directory);

  std::filesystem::path folder_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace vl::desktop
