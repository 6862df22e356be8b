#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "build_config.h"
#include "commands/table.h"
#include "desktop/headless.h"
#include "dispatch.h"
#include "install/paths.h"
#include "launch/game.h"
#include "launch/playtime.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "settings_env.h"
#include "support/launcher_app.h"

using namespace vl;
using namespace std::chrono_literals;
namespace fsys = std::filesystem;

namespace {

struct Event {
  std::string name;
  Json payload;
};

// A headless launcher whose events are collected in order.
struct Launcher {
  test::LauncherApp app;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;

  Launcher() {
    // A short heartbeat period lets a game that runs for a second or more see several heartbeats.
    app.manage<launch::HeartbeatPeriod>(200ms);
    app.set_event_sink([this](std::string_view, std::string_view name, const Json& payload) {
      std::lock_guard lk(mu);
      events.push_back({std::string(name), payload});
      cv.notify_all();
    });
  }

  Result<Json> call(const std::string& cmd) { return test::dispatch(app, cmd); }

  // Here n is the number of events since this Launcher was created, not the number of new ones.
  // The answer is false if the time runs out first.
  bool wait_for_events(std::size_t n, std::chrono::seconds timeout = 30s) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, timeout, [&] { return events.size() >= n; });
  }
};

// Each branch has its own game folder, so a launch that picks the wrong branch finds no
// executable.
void install_fake_game(Branch branch) {
  auto dir = install::game_dir(branch);
  fsys::create_directories(dir);
  fsys::copy_file(VL_FAKE_GAME_PATH, dir / build::kGameExe, fsys::copy_options::overwrite_existing);
}

// Reads one JSON value per line, one line for each start of the game. A file that does not exist
// gives an empty list, so a game that never ran shows up as zero records.
std::vector<Json> read_records(const fsys::path& p) {
  std::vector<Json> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

class LaunchGame : public ::testing::Test {
 protected:
  test::TempHome home;
  // Members are built in the order of declaration: home has to exist before this path is formed,
  // and the path before it goes into the environment below.
  fsys::path record = home.root() / "game-record.jsonl";
  test::ScopedEnv record_env{"FAKE_GAME_RECORD", record.string()};
  // The launcher's own environment already holds a value for this variable, so a test can tell
  // whether the game receives the launcher's value instead of it or in addition to it.
  test::ScopedEnv mode_env{"VANTOREL_SERVER_MODE", "Stale"};
};

}  // namespace

TEST_F(LaunchGame, StartsTheGameOfTheEffectiveBranchAndCreditsItsPlaytime) {
  // test stored with developer mode locked counts as prod: ReleaseHost in prod's folder.
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.branch = Branch::Test; }).ok());
  install_fake_game(Branch::Prod);
  // The game has to run long enough for the second launch to find it running and for at least one
  // whole second of playtime to be credited.
  test::ScopedEnv sleep_env("FAKE_GAME_SLEEP_MS", "1500");
  test::ScopedEnv code_env("FAKE_GAME_EXIT_CODE", "7");

  Launcher l;
  auto r = l.call("launch_game");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().is_null());

  auto second = l.call("launch_game");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "game is already running");

  ASSERT_TRUE(l.wait_for_events(2));
  // Exactly two events also shows that the refused second launch sent none of its own.
  ASSERT_EQ(l.events.size(), 2u);
  EXPECT_EQ(l.events[0].name, "game-exited");
  EXPECT_EQ(l.events[0].payload, Json({{"exit_code", 7}}));
  EXPECT_EQ(l.events[1].name, "playtime-updated");
  EXPECT_TRUE(l.events[1].payload.contains("total_seconds"));
  EXPECT_TRUE(l.events[1].payload["last_played_at"].is_string());

  auto recs = read_records(record);
  ASSERT_EQ(recs.size(), 1u);  // the refused second launch started nothing
  EXPECT_EQ(recs[0]["args"], Json::parse(R"(["--server-mode","ReleaseHost"])"));
  EXPECT_EQ(recs[0]["server_mode_env"], Json::parse(R"(["ReleaseHost"])"));  // replaced, not duplicated
  EXPECT_EQ(fsys::path(recs[0]["cwd"].get<std::string>()), fsys::canonical(install::game_dir(Branch::Prod)));
  // Only the standard streams may be open in the game; files and sockets of the launcher must not
  // be inherited.
  EXPECT_EQ(recs[0]["open_fds"], Json::parse("[0,1,2]"));
  // A process whose session id equals its own pid leads a session of its own, so the game is
  // detached from the launcher's session.
  EXPECT_TRUE(recs[0]["sid_is_pid"].get<bool>());

  auto s = settings::load_settings();
  EXPECT_FALSE(s.active_play_started_at);
  EXPECT_FALSE(s.active_play_heartbeat_at);
  // The game sleeps for 1.5 seconds, so at least 1 is expected; the upper bound leaves room for a
  // slow machine.
  EXPECT_GE(s.total_playtime_seconds, 1u);
  EXPECT_LE(s.total_playtime_seconds, 10u);
  EXPECT_EQ(l.events[1].payload, json::encode(launch::get_playtime_stats()));

  // Once the game has ended a new start is accepted.
  auto again = l.call("launch_game");
  ASSERT_TRUE(again.ok()) << again.error();
  // The count goes on from the first session: two events from then and two from this one make
  // four.
  ASSERT_TRUE(l.wait_for_events(4));
}

TEST_F(LaunchGame, HeartbeatsWhileTheGameRuns) {
  install_fake_game(Branch::Prod);
  test::ScopedEnv sleep_env("FAKE_GAME_SLEEP_MS", "3000");
  Launcher l;
  ASSERT_TRUE(l.call("launch_game").ok());
  // This falls about halfway through the game's three seconds. With a period of 200 ms several
  // heartbeats are due by then, while the session is still open.
  std::this_thread::sleep_for(1500ms);
  auto mid = settings::load_settings();
  ASSERT_TRUE(mid.active_play_started_at);
  ASSERT_TRUE(mid.active_play_heartbeat_at);
  EXPECT_GE(*mid.active_play_heartbeat_at, *mid.active_play_started_at);
  ASSERT_TRUE(l.wait_for_events(2));
}

TEST_F(LaunchGame, MissingExecutableIsReportedAndClearsTheFlag) {
  Launcher l;
  const auto exe = install::game_dir(Branch::Prod) / build::kGameExe;
  // The second round must give the same answer. If the failed start had left the running flag set,
  // it would be "game is already running" instead.
  for (int i = 0; i < 2; ++i) {
    auto r = l.call("launch_game");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "game executable not found at " + exe.string());
  }
  // A folder of that name passes the look-up; the start itself then fails with the OS error.
  fsys::create_directories(exe);
  auto r = l.call("launch_game");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("I/O error: ", 0), 0u) << r.error();
  // A start that fails must not leave a session open, or the next recovery would credit time that
  // was never played.
  EXPECT_FALSE(settings::load_settings().active_play_started_at);
}

TEST_F(LaunchGame, UnlockedDevBranchUsesItsOwnFolderAndMode) {
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) {
                s.dev_mode_unlocked = true;
                s.branch = Branch::Dev;
              }).ok());
  install_fake_game(Branch::Dev);
  Launcher l;
  ASSERT_TRUE(l.call("launch_game").ok());
  ASSERT_TRUE(l.wait_for_events(2));
  auto recs = read_records(record);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["args"][1], "DevHost");
  EXPECT_EQ(fsys::path(recs[0]["cwd"].get<std::string>()), fsys::canonical(install::game_dir(Branch::Dev)));
}

// The session counts from its start to its last heartbeat: 1090 - 1000 = 90 seconds, and with the
// 10 already stored the total is 100. The last heartbeat also becomes the time of last play: 1090
// seconds after the epoch is 00:18:10.
TEST_F(LaunchGame, StaleSessionOfAKilledLauncherIsCreditedUpToItsHeartbeat) {
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) {
                s.active_play_started_at = 1000;
                s.active_play_heartbeat_at = 1090;
                s.total_playtime_seconds = 10;
              }).ok());
  ASSERT_TRUE(launch::recover_stale_playtime_session().ok());
  auto s = settings::load_settings();
  EXPECT_EQ(s.total_playtime_seconds, 100u);
  EXPECT_EQ(s.last_played_at, "1970-01-01T00:18:10Z");
  EXPECT_FALSE(s.active_play_started_at);

  Launcher l;
  auto stats = l.call("get_playtime_stats");
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats.value().dump(), R"({"total_seconds":100,"last_played_at":"1970-01-01T00:18:10Z"})");
}

TEST_F(LaunchGame, PlaytimeChangesFailWithTheSettingsText) {
  // The branch is a number where a name is expected, so the settings file is valid JSON but cannot
  // be decoded.
  test::spit(settings::settings_path(), "{\"branch\": 5}");
  auto hb = launch::record_playtime_heartbeat(5);
  ASSERT_FALSE(hb.ok());
  EXPECT_EQ(hb.error().rfind("invalid settings JSON: ", 0), 0u) << hb.error();
  Launcher l;
  // Reading is more lenient than writing: with the same broken file the query answers zero
  // playtime, whereas the heartbeat above reports the error.
  EXPECT_EQ(l.call("get_playtime_stats").value().dump(), R"({"total_seconds":0,"last_played_at":null})");
}
