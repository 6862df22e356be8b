// The single-instance guard on real sockets and locks: claim, hand-over, release, a stale
// socket file, an unsafe folder and a running instance that does not answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "desktop/single_instance.h"
#include "support/settings_env.h"

using namespace vl;
using desktop::SingleInstance;
namespace stdfs = std::filesystem;

namespace {

// The tests rebuild the guard's folder name from this id, a dash and the numeric user id: for uid
// 1000 that is "app.vantorel.launcher-1000".
constexpr const char* kId = "app.vantorel.launcher";

// Records what a guard's handler receives, in order of arrival. The handler may run on a thread
// other than the test's, so calls is touched only under mu.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> calls;

  // The returned handler keeps a bare pointer to this object, so no hand-over may arrive once the
  // object is destroyed.
  SingleInstance::Handler handler() {
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lk(mu);
      calls.emplace_back(std::move(args), std::move(cwd));
      cv.notify_all();
    };
  }
  // n is the total since construction, not the number of new calls: after wait_for(1), the next
  // arrival is awaited with wait_for(2). Because the size is tested before sleeping, a call that
  // came in earlier is not missed. Answers false after 20 seconds.
  bool wait_for(std::size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return calls.size() >= n; });
  }
};

// Pins the runtime folder so that the test does not depend on the environment. The connect timeout
// is a parameter because one test needs a hand-over to give up quickly.
SingleInstance::Options in(const stdfs::path& dir, std::chrono::milliseconds connect = std::chrono::seconds(10)) {
  SingleInstance::Options o;
  o.runtime_dir = dir;
  o.connect_timeout = connect;
  return o;
}

}  // namespace

TEST(StartupSingleInstance, LaterStartsHandOverTheirArgumentsAndWorkingFolder) {
  test::TempHome home;
  auto first = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->handed_over);
  auto folder = first->guard->folder();
  EXPECT_EQ(folder.filename().string(), std::string(kId) + "-" + std::to_string(::getuid()));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // st_mode also carries the file type, which the mask removes: 040700 & 0777 is 0700, access for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A hand-over that arrives before the handler is installed is kept for it.
  const std::vector<std::string> args1 = {"--minimized", "", "with space", std::string("\xc3\xa9", 2)};
  auto second = SingleInstance::claim(kId, args1, "/home/player", in(home.root()));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_FALSE(second->guard);
  // handed_over alone does not prove delivery. It is also true when the running instance could not
  // be reached, and then this text says why.
  EXPECT_EQ(second->handover_error, "");

  Received got;
  first->guard->set_handler(got.handler());
  // Waiting here, before the third claim, fixes the order: calls[0] is the hand-over that was
  // kept, calls[1] the later one.
  ASSERT_TRUE(got.wait_for(1));
  auto third = SingleInstance::claim(kId, {}, "", in(home.root()));
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->handed_over);
  ASSERT_TRUE(got.wait_for(2));
  std::lock_guard lk(got.mu);
  // Equality covers the argument boundaries too: the empty argument, the one with a space and the
  // two-byte UTF-8 one must all come back as separate entries, four in and four out.
  EXPECT_EQ(got.calls[0].first, args1);
  EXPECT_EQ(got.calls[0].second, "/home/player");
  EXPECT_TRUE(got.calls[1].first.empty());
  EXPECT_EQ(got.calls[1].second, "");
}

TEST(StartupSingleInstance, ReleaseLetsTheNextStartBecomeTheRunningInstance) {
  test::TempHome home;
  auto first = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_TRUE(first.ok() && first->guard);
  first->guard->release();
  first->guard->release();  // idempotent
  EXPECT_FALSE(stdfs::exists(first->guard->folder() / "instance.sock"));

  // The first guard object still exists at this point, so it is release() and not destruction that
  // freed the claim.
  auto next = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE(next->guard);
  EXPECT_FALSE(next->handed_over);

  // Dropping the guard (the process ending) frees the claim the same way.
  next->guard.reset();
  auto after = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->guard);
}

TEST(StartupSingleInstance, AStaleSocketFileIsReplaced) {
  test::TempHome home;
  auto folder = home.root() / (std::string(kId) + "-" + std::to_string(::getuid()));
  // The mode of a newly created folder depends on the umask and is commonly 0755, which the guard
  // refuses. The chmod has to come before the claim.
  stdfs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  {
    // What a killed launcher leaves behind: a bound socket file nobody listens on.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto p = (folder / "instance.sock").string();
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    // bind creates the file, and closing the socket does not remove it, so the path outlives its
    // socket.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }
  ASSERT_TRUE(stdfs::exists(folder / "instance.sock"));
  auto first = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->guard);
  Received got;
  first->guard->set_handler(got.handler());
  // A full round trip shows that the replaced socket really accepts hand-overs, which a successful
  // claim alone would not.
  auto second = SingleInstance::claim(kId, {"x"}, "/", in(home.root()));
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->handed_over);
  EXPECT_TRUE(got.wait_for(1));
}

TEST(StartupSingleInstance, AFolderOthersCanEnterIsRefused) {
  test::TempHome home;
  auto folder = home.root() / (std::string(kId) + "-" + std::to_string(::getuid()));
  stdfs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  auto claim = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_FALSE(claim.ok());
  EXPECT_NE(claim.error().find("not a private folder"), std::string::npos) << claim.error();

  // A symbolic link in its place is refused as well.
  stdfs::remove_all(folder);
  // The link's target is itself private, mode 0700, so the refusal below can only come from the
  // link and not from the permissions.
  stdfs::create_directories(home.root() / "elsewhere");
  ::chmod((home.root() / "elsewhere").c_str(), 0700);
  stdfs::create_directory_symlink(home.root() / "elsewhere", folder);
  EXPECT_FALSE(SingleInstance::claim(kId, {}, "/", in(home.root())).ok());
}

TEST(StartupSingleInstance, ARunningInstanceThatDoesNotListenEndsTheHandOverWithAnError) {
  test::TempHome home;
  auto first = SingleInstance::claim(kId, {}, "/", in(home.root()));
  ASSERT_TRUE(first.ok() && first->guard);
  // Keep the lock but take the socket away, as a launcher stuck before listening would.
  ::unlink((first->guard->folder() / "instance.sock").c_str());
  // The first guard still holds the lock, so this claim cannot become the running instance. It can
  // only try to connect, for 300 ms instead of the default 10 seconds.
  auto second = SingleInstance::claim(kId, {}, "/", in(home.root(), std::chrono::milliseconds(300)));
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->handed_over);
  EXPECT_NE(second->handover_error.find("connect"), std::string::npos) << second->handover_error;
}

TEST(StartupSingleInstance, WithoutARuntimeFolderTheGuardLivesInTheUsersCacheFolder) {
  test::TempHome home;
  stdfs::create_directories(home.root() / "not-mine");
  test::spit(home.root() / "a-file", "");
  // An empty optional stands for an unset variable. base is the folder in which the guard's own
  // folder is expected.
  struct Case {
    const char* what;
    std::optional<std::string> runtime, cache;
    stdfs::path base;
  } cases[] = {
      {"no XDG_RUNTIME_DIR", std::nullopt, (home.root() / "cache").string(), home.root() / "cache"},
      {"a relative XDG_RUNTIME_DIR", "run", (home.root() / "cache").string(), home.root() / "cache"},
      {"XDG_RUNTIME_DIR is a file", (home.root() / "a-file").string(), (home.root() / "cache").string(),
       home.root() / "cache"},
      {"no XDG_CACHE_HOME either", std::nullopt, std::nullopt, home.home() / ".cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    test::ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    // No options are passed, so the folder is chosen from the two variables set above.
    auto claim = SingleInstance::claim(kId, {}, "/");
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_TRUE(claim->guard);
    EXPECT_EQ(claim->guard->folder(), c.base / (std::string(kId) + "-" + std::to_string(::getuid())));
    // Three of the four cases lead to the same folder, so a claim still held would turn the next
    // case into a hand-over without a guard.
    claim->guard->release();
  }
}
