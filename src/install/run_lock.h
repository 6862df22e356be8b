// One install run per branch, across launcher processes: a run holds an exclusive lock on the
// branch's lock file (flock) from its start to its end. The kernel drops the lock when the
// holder ends in any way, so a killed run never leaves the branch locked; a run that ends
// normally removes the file, so the download folder keeps only downloads.
#pragma once

#include <filesystem>
#include <optional>

#include "settings/branch.h"
#include "util/fs.h"
#include "util/result.h"

namespace vl::install {

class InstallLock {
 public:
  // Takes the branch's lock without waiting (creating the download folder and the lock file
  // when missing). None when another run, in this process or another, holds it; an error with
  // the OS error text when the file cannot be made or locked.
  static Result<std::optional<InstallLock>> try_acquire(Branch branch);

  InstallLock(InstallLock&&) noexcept = default;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  // Removes the file while still holding the lock, then releases it.
  ~InstallLock();

 private:
  InstallLock(fs::Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  fs::Fd fd_;  // closing it releases the lock
  std::filesystem::path path_;
};

}  // namespace vl::install
