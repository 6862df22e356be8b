/*
 * Runs the file and descriptor helpers against the real file system and kernel, and checks both
 * the returned result and the state left behind. The file tests build a private TempDir, fill it,
 * make the call and then look at contents and entry counts, so a stray temporary file shows up.
 * The descriptor tests use a socket pair and a pipe, where closing one end at the right moment is
 * what produces the error or end of stream under test.
 */
#include "util/fs.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "files.h"

namespace {

namespace fsys = std::filesystem;

struct TempDir {
  // The process id and test name keep parallel runs and tests apart. current_test_info() is null
  // outside a running test, so a TempDir can only be made inside a test body.
  fsys::path path = fsys::temp_directory_path() / ("vl-fs-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() {
    // Leftovers of an aborted run with the same process id would upset the entry counts.
    fsys::remove_all(path);
    fsys::create_directories(path);
  }
  ~TempDir() { fsys::remove_all(path); }
};

// Counts direct children only: a folder counts as one, whatever it holds.
std::size_t entries(const fsys::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fsys::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(AtomicWrite, ReplacesTheFileOrLeavesItAsItWas) {
  TempDir dir;
  const fsys::path file = dir.path / "record.json";
  vl::test::spit(file, "old");

  ASSERT_TRUE(vl::fs::write_file_atomic(file, "new", 0755).ok());
  EXPECT_EQ(vl::test::slurp(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(entries(dir.path), 1u);

  // Each failing step is named, the target keeps what it had and no temporary file is left.
  struct Case {
    const char* what;
    fsys::path target;
    std::string step;
  };
  fsys::create_directories(dir.path / "a-folder");
  // The two cases fail at different stages. Renaming over a folder fails when the temporary file
  // already exists, so cleanup is exercised; a missing parent fails before anything is created.
  for (const Case& c : {Case{"a folder stands at the target", dir.path / "a-folder", "rename"},
                        Case{"the folder is missing", dir.path / "missing" / "record.json", "create"}}) {
    auto r = vl::fs::write_file_atomic(c.target, "bytes");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().step, c.step) << c.what;
    EXPECT_NE(r.error().os_error.find("(os error "), std::string::npos) << c.what;
  }
  EXPECT_TRUE(fsys::is_directory(dir.path / "a-folder"));
  EXPECT_EQ(vl::test::slurp(file), "new");
  // The two entries are record.json and a-folder.
  EXPECT_EQ(entries(dir.path), 2u) << "a temporary file was left behind";
}

TEST(WholeWrites, APeerThatWentAwayIsAnErrorNotASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  vl::fs::Fd mine(pair[0]);
  {
    vl::fs::Fd peer(pair[1]);
    ASSERT_TRUE(vl::fs::send_all(mine.fd, "hello").ok());
    char got[5];
    // Reading all five bytes leaves nothing pending when the peer closes at the end of this block.
    ASSERT_EQ(::read(peer.fd, got, sizeof got), 5);
  }
  auto r = vl::fs::send_all(mine.fd, "anyone there?");
  ASSERT_FALSE(r.ok());
  // send_all must leave errno as the failed send set it, even though it also builds an error text.
  EXPECT_EQ(errno, EPIPE);
  EXPECT_NE(r.error().find("(os error 32)"), std::string::npos) << r.error();
}

TEST(WholeWrites, FdMovesItsDescriptorAndClosesItOnce) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  vl::fs::Fd write_end(p[1]);
  vl::fs::Fd read_end(p[0]);
  vl::fs::Fd moved(std::move(write_end));
  // A source that stayed valid would close the same number a second time in its destructor.
  EXPECT_FALSE(write_end.valid());
  ASSERT_TRUE(vl::fs::write_all(moved.fd, "abc").ok());
  moved = vl::fs::Fd();  // closes the write end: the reader sees the end of the stream
  char buf[8];
  EXPECT_EQ(::read(read_end.fd, buf, sizeof buf), 3);
  // Zero means end of stream, which needs every write end closed; with one still open this read
  // would block.
  EXPECT_EQ(::read(read_end.fd, buf, sizeof buf), 0);
}

TEST(WholeReads, OnlyRegularFilesWithinTheLimitAreRead) {
  TempDir dir;
  vl::test::spit(dir.path / "small", "0123456789");
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  fsys::create_directories(dir.path / "folder");
  // A sparse file: large in size, cheap on disk.
  vl::test::spit(dir.path / "huge", "");
  // One byte over the limit, 67108865 bytes. The limit itself is inclusive: the ten-byte file
  // passes with a maximum of 10 and fails with 9.
  fsys::resize_file(dir.path / "huge", vl::fs::kMaxReadBytes + 1);
  struct Case {
    const char* name;
    std::uint64_t max;
    vl::fs::ReadOutcome outcome;
    std::string error_part;
  } cases[] = {
      {"small", 10, vl::fs::ReadOutcome::Ok, ""},
      {"small", 9, vl::fs::ReadOutcome::Failed, "is larger than 9 bytes"},
      // No writer ever comes: the read must not wait for one.
      {"fifo", vl::fs::kMaxReadBytes, vl::fs::ReadOutcome::Failed, "is not a regular file"},
      {"folder", vl::fs::kMaxReadBytes, vl::fs::ReadOutcome::Failed, "Is a directory (os error 21)"},
      {"huge", vl::fs::kMaxReadBytes, vl::fs::ReadOutcome::Failed, "is larger than 67108864 bytes"},
      {"missing", vl::fs::kMaxReadBytes, vl::fs::ReadOutcome::NotFound, ""},
  };
  for (const auto& c : cases) {
    auto r = vl::fs::read_file(dir.path / c.name, c.max);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.name << ": " << r.error;
    if (c.outcome == vl::fs::ReadOutcome::Ok) {
      EXPECT_EQ(r.bytes, "0123456789");
    }
  }
  // /dev/zero never ends; it is not a regular file either.
  EXPECT_EQ(vl::fs::read_file("/dev/zero").outcome, vl::fs::ReadOutcome::Failed);
}
