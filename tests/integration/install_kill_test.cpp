// A launcher killed at any moment of an install run leaves the game folder as the old version
// or the new one (never a mix), and the next run finishes the update.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "install/paths.h"
#include "release_backend.h"
#include "settings_env.h"
#include "zip_writer.h"

using namespace vl;
namespace fsys = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kFiles = 40;

std::string payload(const std::string& version, int i) {
  return version + "\n" + test::text_bytes(200'000 + static_cast<std::size_t>(i) * 1000, static_cast<std::uint64_t>(i));
}

std::string make_release(const fsys::path& file, const std::string& version) {
  {
    test::ZipWriter w(file);
    for (int i = 0; i < kFiles; ++i) w.add_file("Data/file" + std::to_string(i) + ".pak", payload(version, i));
    w.finish();
  }
  return test::slurp(file);
}

// "v1", "v2", or "" when the folder is missing; fails the test on a mix.
std::string version_of(const fsys::path& dir) {
  if (!fsys::exists(dir)) return "";
  std::string seen;
  for (int i = 0; i < kFiles; ++i) {
    const auto f = dir / "Data" / ("file" + std::to_string(i) + ".pak");
    std::string v = fsys::exists(f) ? test::slurp(f).substr(0, 2) : "missing";
    if (seen.empty()) seen = v;
    EXPECT_EQ(v, seen) << "mixed versions in " << dir << " at file " << i;
    EXPECT_EQ(test::slurp(f), payload(v, i)) << "torn file " << f;
  }
  return seen;
}

pid_t start_cli() {
  std::string cli = VL_TEST_BINARY_DIR "/launcher-cli";
  std::string invoke = "invoke", cmd = "start_update", args = "{}";
  char* argv[] = {cli.data(), invoke.data(), cmd.data(), args.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, cli.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int run_cli_to_end() {
  pid_t pid = start_cli();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(InstallKill, KillAtAnyMomentLeavesOldOrNewAndTheNextRunSucceeds) {
  test::TempHome home;
  test::DevBackend api;
  test::ReleaseRoutes releases(api);
  test::ArchiveServer archives;
  test::ScopedEnv base("VANTOREL_LAUNCHER_API_BASE", api.base_url());
  const auto game = install::game_dir(Branch::Prod);
  const fsys::path old = game.string() + ".old";

  auto offer = [&](const std::string& version) {
    std::string bytes = make_release(home.root() / (version + ".zip"), version);
    archives.serve("/" + version + ".zip", bytes);
    test::ReleaseSpec spec;
    spec.version = version;
    spec.url = archives.url("/" + version + ".zip");
    spec.bytes = bytes;
    releases.set_release("prod", test::manifest_json(spec));
  };

  offer("v1");
  ASSERT_EQ(run_cli_to_end(), 0);
  ASSERT_EQ(version_of(game), "v1");

  offer("v2");
  for (auto delay : {0ms, 5ms, 15ms, 30ms, 50ms, 80ms, 120ms, 180ms, 260ms, 400ms}) {
    // Start from v1 each time, so every kill hits a real update.
    if (version_of(game) == "v2") {
      offer("v1");
      ASSERT_EQ(run_cli_to_end(), 0);
      offer("v2");
    }
    pid_t pid = start_cli();
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const std::string now = version_of(game);
    if (now.empty()) {
      // Killed between the two renames: the old version waits in G.old for the next run.
      EXPECT_EQ(version_of(old), "v1") << "after a kill at " << delay.count() << " ms";
    } else {
      EXPECT_TRUE(now == "v1" || now == "v2") << now << " after a kill at " << delay.count() << " ms";
    }
  }
  ASSERT_EQ(run_cli_to_end(), 0);
  EXPECT_EQ(version_of(game), "v2");
  EXPECT_FALSE(fsys::exists(game.string() + ".new"));
  EXPECT_FALSE(fsys::exists(old));
}
