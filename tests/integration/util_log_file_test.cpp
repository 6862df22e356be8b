// The launcher's log file on real files: rotation before the limit, the rotated names, ".bak"
// for a name that is taken, nothing ever deleted, and the folder made on start.
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "support/settings_env.h"
#include "util/log_file.h"

using namespace vl;
namespace stdfs = std::filesystem;
using std::chrono::system_clock;

namespace {

// 2025-03-07T14:05:09Z
const system_clock::time_point kT0 = system_clock::from_time_t(1741356309);

std::set<std::string> names_in(const stdfs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A logger writing only message text plus a line break, so record sizes are exact.
std::shared_ptr<spdlog::logger> logger_on(spdlog::sink_ptr sink) {
  sink->set_pattern("%v");
  return std::make_shared<spdlog::logger>("test", std::move(sink));
}

}  // namespace

TEST(StartupLogFile, RotatedNameIsUtcSecondsWithTheLauncherStem) {
  EXPECT_EQ(log::rotated_file_name("launcher", kT0), "launcher_2025-03-07_14-05-09.log");
  EXPECT_EQ(log::rotated_file_name("launcher", system_clock::from_time_t(0)), "launcher_1970-01-01_00-00-00.log");
}

TEST(StartupLogFile, RotatesBeforeAWriteWouldPassTheLimitAndKeepsEveryFile) {
  test::TempHome home;
  auto dir = home.root() / "a" / "b" / "logs";  // made with its parents
  auto now = kT0;
  auto sink = log::RotatingFileSink::open(dir, 100, "launcher", [&now] { return now; });
  ASSERT_TRUE(sink.ok()) << sink.error();
  auto lg = logger_on(*sink);
  const std::string rec49(48, 'a');  // 48 + "\n" = 49 bytes

  lg->info(rec49);
  lg->info(rec49);  // 98 bytes: still under the limit
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"launcher.log"}));
  lg->info("xy");  // 98 + 3 = 101 > 100: rotate first
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"launcher.log", "launcher_2025-03-07_14-05-09.log"}));
  EXPECT_EQ(test::slurp(dir / "launcher_2025-03-07_14-05-09.log"), rec49 + "\n" + rec49 + "\n");
  EXPECT_EQ(test::slurp(dir / "launcher.log"), "xy\n");

  // A second rotation within the same second: the earlier file gets ".bak", and a third one
  // moves that aside too, so nothing is overwritten.
  lg->info(rec49);
  lg->info(rec49);  // 3 + 49 + 49 > 100: rotate before this one
  lg->info(rec49);
  lg->info(rec49);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"launcher.log", "launcher_2025-03-07_14-05-09.log",
                                                  "launcher_2025-03-07_14-05-09.log.bak",
                                                  "launcher_2025-03-07_14-05-09.log.bak.bak"}));
  EXPECT_EQ(test::slurp(dir / "launcher_2025-03-07_14-05-09.log.bak.bak"), rec49 + "\n" + rec49 + "\n");
  EXPECT_EQ(test::slurp(dir / "launcher_2025-03-07_14-05-09.log.bak"), "xy\n" + rec49 + "\n");
  EXPECT_EQ(test::slurp(dir / "launcher_2025-03-07_14-05-09.log"), rec49 + "\n" + rec49 + "\n");
  EXPECT_EQ(test::slurp(dir / "launcher.log"), rec49 + "\n");

  now += std::chrono::seconds(61);
  lg->info(rec49);
  lg->info(rec49);
  EXPECT_TRUE(stdfs::exists(dir / "launcher_2025-03-07_14-06-10.log"));
  EXPECT_EQ(names_in(dir).size(), 5u);
}

TEST(StartupLogFile, ExistingFileCountsTowardsTheLimitAndAnOversizedRecordStillLands) {
  test::TempHome home;
  auto dir = home.root() / "logs";
  test::spit(dir / "launcher.log", std::string(90, 'o'));
  {
    auto sink = log::RotatingFileSink::open(dir, 100, "launcher", [] { return kT0; });
    ASSERT_TRUE(sink.ok());
    auto lg = logger_on(*sink);
    lg->info("0123456789");  // 90 + 11 > 100: the old content is rotated away first
    EXPECT_EQ(test::slurp(dir / "launcher_2025-03-07_14-05-09.log"), std::string(90, 'o'));
    EXPECT_EQ(test::slurp(dir / "launcher.log"), "0123456789\n");
  }
  stdfs::remove_all(dir);
  {
    auto sink = log::RotatingFileSink::open(dir, 100, "launcher", [] { return kT0; });
    ASSERT_TRUE(sink.ok());
    auto lg = logger_on(*sink);
    const std::string big(250, 'b');
    lg->info(big);  // an empty file is never rotated: the record is written whole
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"launcher.log"}));
    EXPECT_EQ(test::slurp(dir / "launcher.log"), big + "\n");
  }
}

TEST(StartupLogFile, OpeningFailsWhenTheFolderCannotBeMade) {
  test::TempHome home;
  test::spit(home.root() / "file", "not a folder");
  auto sink = log::RotatingFileSink::open(home.root() / "file" / "logs");
  ASSERT_FALSE(sink.ok());
  EXPECT_NE(sink.error().find("os error"), std::string::npos) << sink.error();
  EXPECT_EQ(sink.error().rfind("cannot make the log folder " + (home.root() / "file" / "logs").string() + ": ", 0), 0u)
      << sink.error();

  // A folder the launcher may not write into.
  if (::geteuid() != 0) {
    auto ro = home.root() / "ro";
    stdfs::create_directories(ro);
    ::chmod(ro.c_str(), 0500);
    EXPECT_FALSE(log::RotatingFileSink::open(ro).ok());
    ::chmod(ro.c_str(), 0700);
  }
}

TEST(StartupLogFile, LibraryTargetsAreHeldToWarn) {
  log::hold_library_targets_to_warn();
  for (const char* target : log::kLibraryTargets) {
    auto lg = log::get(target);
    EXPECT_FALSE(lg->should_log(spdlog::level::info)) << target;
    EXPECT_TRUE(lg->should_log(spdlog::level::warn)) << target;
  }
  EXPECT_TRUE(log::get(log::kCore)->should_log(spdlog::level::info));
  EXPECT_FALSE(log::get(log::kCore)->should_log(spdlog::level::debug));
}
