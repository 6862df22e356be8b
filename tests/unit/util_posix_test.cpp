/*
 * Exercises thin wrappers around process and file system calls, using the test process itself as
 * the subject. The tests compare what the wrappers report with known facts: the binary's name, a
 * umask set for the purpose, locks on two opens of one file, and the contents of two swapped
 * paths. The lock and exchange wrappers return 0 or an errno value directly.
 */
#include "util/posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "util/fs.h"

using namespace vl;

namespace {

namespace fsys = std::filesystem;

struct Folder {
  // The name holds only the process id, so tests in one process share the path and rely on the
  // destructor to empty it between them.
  fsys::path path = fsys::temp_directory_path() / ("vl-posix-" + std::to_string(::getpid()));
  Folder() { fsys::create_directories(path); }
  ~Folder() {
    // The overload taking an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fsys::remove_all(path, ec);
  }
};

TEST(UtilPosix, ArgumentListsSplitAtEachNul) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::vector<std::string> arguments;
  };
  // A NUL ends an argument rather than separating two, so "launcher\0" gives one entry, not two.
  // The s suffix keeps embedded NULs, where a plain literal would stop at the first.
  const Case cases[] = {
      {"", {}},
      {"launcher\0"s, {"launcher"}},
      {"launcher\0--minimized\0"s, {"launcher", "--minimized"}},
      {"launcher\0\0last\0"s, {"launcher", "", "last"}},  // an empty argument stays one
      {"launcher\0no-final-nul"s, {"launcher", "no-final-nul"}},
      {"a b\0c\n\0"s, {"a b", "c\n"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(posix::split_arguments(c.text), c.arguments) << ::testing::PrintToString(c.text);
}

TEST(UtilPosix, WhatTheProcessKnowsOfItself) {
  std::error_code ec;
  const auto exe = posix::self_executable(ec);
  ASSERT_FALSE(ec) << ec.message();
  // Tied to the name of the test binary; renaming it breaks this test.
  EXPECT_EQ(exe.filename(), "unit_tests");

  auto arguments = posix::self_arguments();
  ASSERT_TRUE(arguments.ok()) << arguments.error();
  ASSERT_FALSE(arguments->empty());
  EXPECT_EQ(fsys::path(arguments->front()).filename(), "unit_tests");

  const mode_t before = ::umask(027);
  // A non-fatal check, so the old umask is restored even when it fails.
  EXPECT_EQ(posix::self_umask(), 027u);
  ::umask(before);
  EXPECT_EQ(posix::self_umask(), static_cast<unsigned>(before));
}

// The lock belongs to the open file: a second open of the same file, in this very process, is
// refused until the first is closed.
TEST(UtilPosix, AFileLockHasOneHolder) {
  Folder dir;
  const auto path = dir.path / "held.lock";
  fs::Fd first(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // A separate open is needed: a duplicate of the first descriptor would share its lock.
  fs::Fd second(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(first.valid() && second.valid());

  EXPECT_EQ(posix::lock_file(first.fd, posix::LockWait::NotAtAll), 0);
  EXPECT_EQ(posix::lock_file(second.fd, posix::LockWait::NotAtAll), EWOULDBLOCK);
  first.reset();
  // Returns at once because the reset released the lock; otherwise this call would block.
  EXPECT_EQ(posix::lock_file(second.fd, posix::LockWait::UntilFree), 0);
  EXPECT_EQ(posix::lock_file(-1, posix::LockWait::UntilFree), EBADF);
}

TEST(UtilPosix, TwoPathsSwapInOneStep) {
  Folder dir;
  // One side is a file and the other a non-empty folder, which a plain rename could not swap.
  test::spit(dir.path / "a", "first");
  fsys::create_directories(dir.path / "b");
  test::spit(dir.path / "b" / "inside", "second");

  const int swapped = posix::exchange_paths(dir.path / "a", dir.path / "b");
  if (swapped == EINVAL || swapped == ENOSYS) GTEST_SKIP() << "this file system has no exchange of two paths";
  ASSERT_EQ(swapped, 0);
  EXPECT_EQ(test::slurp(dir.path / "b"), "first");
  EXPECT_EQ(test::slurp(dir.path / "a" / "inside"), "second");

  // An exchange needs both paths to exist, and a failed one leaves the first in place.
  EXPECT_EQ(posix::exchange_paths(dir.path / "a", dir.path / "missing"), ENOENT);
  EXPECT_TRUE(fsys::is_directory(dir.path / "a"));
}

}  // namespace
