// The install run against archives built to exhaust the launcher (decoder windows of
// gigabytes, 32,000-deep folders, a miscounted directory) and against a full disk: each is
// refused with its own text before the game is touched, within the memory budget, and a
// release packed with a long window still installs.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "archive/zip.h"
#include "build_config.h"
#include "capped_child.h"
#include "desktop/headless.h"
#include "dispatch.h"
#include "hostile_streams.h"
#include "install/paths.h"
#include "release_backend.h"
#include "release_stage.h"
#include "settings_env.h"
#include "support/launcher_app.h"
#include "zip_writer.h"

using namespace vl;
namespace fsys = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr const char* kArchivePath = "/builds/game.zip";

test::ZipSpec raw(std::string name, std::string data, std::uint16_t method, std::string compressed) {
  test::ZipSpec s;
  s.name = std::move(name);
  s.data = std::move(data);
  s.method = method;
  s.compressed = std::move(compressed);
  return s;
}

// One entry of a few bytes whose Zip64 field declares `size` bytes.
test::ZipSpec declaring(std::string name, std::uint16_t method, std::uint64_t size) {
  test::ZipSpec s;
  s.name = std::move(name);
  s.data = "a few bytes";
  s.method = method;
  s.zip64 = true;
  s.size = size;
  return s;
}

std::string answer_text(const Result<Json>& r) { return r ? r->dump() : r.error(); }

class InstallLimits : public ::testing::Test, protected test::ReleaseStage {
 protected:
  void offer(const std::function<void(test::ZipWriter&)>& fill) { offer_bytes(zip_bytes(fill)); }
  void offer_bytes(const std::string& bytes) { offer_archive(kArchivePath, bytes); }

  // start_update in a child of its own, with the extraction's memory budget and `slack` as the
  // most its address space may grow by: a broken bound fails the run, it does not swap.
  test::ChildOutcome start_update_capped(std::uint64_t slack) {
    return test::run_in_capped_child(
        [](const std::function<void()>& cap_now) {
          test::LauncherApp app;
          cap_now();
          return answer_text(test::dispatch(app, "start_update"));
        },
        archive::kDefaultMemoryBudget + slack);
  }

  fsys::path game() const { return install::game_dir(Branch::Prod); }
  fsys::path staged() const { return fsys::path(game().string() + ".new"); }
};

std::string nested(std::size_t levels) {
  std::string name;
  for (std::size_t i = 0; i < levels; ++i) name += "d/";
  return name;
}

}  // namespace

TEST_F(InstallLimits, HostileArchivesAreRefusedWithinTheBudgetAndTheGameStays) {
  const std::string data = test::text_bytes(200000, 7);
  struct Case {
    const char* label;
    std::function<void(test::ZipWriter&)> fill;
    std::string answer;
  } cases[] = {
      {"zstd window of 2 GiB", [&](auto& w) { w.add(raw("Data/a.zst", data, 93, test::zstd_with_window(data, 31))); },
       "zip error: unsupported Zip archive: Entry 'Data/a.zst' needs 2.0 GiB of memory to decode (Zstandard window "
       "of 2.0 GiB), more than the 1.0 GiB an extraction may use"},
      {"xz dictionary of 1.5 GiB",
       [&](auto& w) { w.add(raw("Data/a.xz", data, 95, test::xz_with_dictionary(data, 3u << 29))); },
       "zip error: unsupported Zip archive: Entry 'Data/a.xz' needs 1.5 GiB of memory to decode (XZ dictionary of "
       "1.5 GiB), more than the 1.0 GiB an extraction may use"},
      {"32,000 nested folders", [&](auto& w) { w.add_dir(nested(32000)); },
       "zip error: unsupported Zip archive: Folders nested deeper than 256 levels (entry '" + nested(60) + "...')"},
      {"70,000 entries counted 4,464 by a Zip64 record",
       [&](auto& w) {
         test::ZipSpec s;
         s.method = 0;
         for (int i = 0; i < 70000; ++i) {
           s.name = "Data/f" + std::to_string(i);
           w.add(s);
         }
         w.state_count(4464);
         w.finish({}, true);
       },
       "zip error: invalid Zip archive: Central directory holds 70000 entries but its end record counts 4464"},
      // Damaged sizes are the archive's own fault, found before any room is planned for them.
      {"a Zip64 size of 2^63 bytes", [](auto& w) { w.add(declaring("Data/huge.bin", 8, std::uint64_t{1} << 63)); },
       "zip error: invalid Zip archive: Entry size out of range in entry 'Data/huge.bin'"},
      {"a stored entry of 2^62 bytes in a few",
       [](auto& w) { w.add(declaring("Data/huge.bin", 0, std::uint64_t{1} << 62)); },
       "zip error: invalid Zip archive: Stored entry sizes differ in entry 'Data/huge.bin'"},
  };
  test::spit(game() / "Data/level.pak", "installed");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    offer(c.fill);
    auto child = start_update_capped(256 * kMiB);
    ASSERT_TRUE(child.reported) << "the run did not finish: status " << child.wait_status;
    EXPECT_EQ(child.answer, c.answer);
    EXPECT_LT(child.peak_bytes, archive::kDefaultMemoryBudget);
    EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "installed");
    EXPECT_FALSE(fsys::exists(staged()));
    EXPECT_TRUE(fsys::exists(install::download_dir(Branch::Prod) / "game.zip")) << "kept for the next run";
  }
}

// Two entries whose 768 MiB windows do not fit the budget together: they are decoded one after
// the other, so the run stays inside an address space that could not hold both.
TEST_F(InstallLimits, ReleasePackedWithALongWindowInstalls) {
  const std::string data = test::text_bytes(500000, 8);
  offer([&](test::ZipWriter& w) {
    w.add_file(build::kGameExe, "#!/bin/sh\nexit 0\n");
    w.add(raw("Data/a.pak", data, 93, test::zstd_with_window(data, 29, 4)));
    w.add(raw("Data/b.pak", data + "b", 93, test::zstd_with_window(data + "b", 29, 4)));
    w.add(raw("Data/c.pak", data, 93, test::zstd_with_window(data, 27)));
  });
  auto child = start_update_capped(256 * kMiB);
  ASSERT_TRUE(child.reported) << "the run did not finish: status " << child.wait_status;
  EXPECT_EQ(child.answer, "null");
  EXPECT_LT(child.peak_bytes, archive::kDefaultMemoryBudget);
  EXPECT_TRUE(test::slurp(game() / "Data/a.pak") == data);
  EXPECT_TRUE(test::slurp(game() / "Data/b.pak") == data + "b");
  EXPECT_TRUE(test::slurp(game() / "Data/c.pak") == data);
}

// A writer without Zip64 leaves the count of 70,000 entries as 4,464: the directory's size
// says how many there are, and all of them are installed.
TEST_F(InstallLimits, CountWrappedPast65536InstallsEveryEntry) {
  offer([](test::ZipWriter& w) {
    test::ZipSpec s;
    s.method = 0;
    for (int i = 0; i < 70000; ++i) {
      s.name = "Data/" + std::to_string(i % 100) + "/f" + std::to_string(i);
      s.data = std::to_string(i);
      w.add(s);
    }
    w.state_count(70000);
  });
  test::LauncherApp app;
  auto r = test::dispatch(app, "start_update", Json::object(), std::chrono::seconds(300));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::slurp(game() / "Data/99/f69999"), "69999");
  std::size_t files = 0;
  for (const auto& e : fsys::recursive_directory_iterator(game())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 70000u);
}

namespace {

// Makes the calling (single-threaded) process a mount namespace of its own in which it may
// mount: as root directly, else as root of a new user namespace. The reason when it cannot.
std::string enter_mount_namespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    auto put = [](const char* file, const std::string& text) {
      std::ofstream f(file);
      f << text;
      return static_cast<bool>(f.flush());
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map the user into the new namespace";
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("unshare: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making mounts private: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

// The data folder on a small file system: the run stops before extracting with the space it
// needs and the space there is, keeps the verified archive, and once space is freed the next
// run installs from that archive without downloading it again.
TEST_F(InstallLimits, FullDiskIsFoundBeforeExtractingAndTheNextRunReusesTheArchive) {
  offer([](test::ZipWriter& w) {
    w.add_file(build::kGameExe, "#!/bin/sh\nexit 0\n");
    w.add_file("Data/level.pak", std::string(6 * kMiB, '\0'));  // a few KB compressed
  });
  const std::string data = home.data().string();
  auto child = test::run_in_capped_child(
      [&](const std::function<void()>&) -> std::string {
        if (auto why = enter_mount_namespace(); !why.empty()) return "skip: " + why;
        fsys::create_directories(data);
        if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4m") != 0) {
          return std::string("skip: mounting a tmpfs: ") + std::strerror(errno);
        }
        test::spit(install::game_dir(Branch::Prod) / "Data/level.pak", "installed");
        std::string report;
        {
          test::LauncherApp app;
          report += answer_text(test::dispatch(app, "start_update")) + "\n";
          report += test::slurp(install::game_dir(Branch::Prod) / "Data/level.pak") + "\n";
          report += std::to_string(fsys::exists(install::download_dir(Branch::Prod) / "game.zip")) + "\n";
          if (::mount("tmpfs", data.c_str(), "tmpfs", MS_REMOUNT, "size=32m") != 0) {
            return std::string("remounting the tmpfs: ") + std::strerror(errno);
          }
          report += answer_text(test::dispatch(app, "start_update")) + "\n";
          report += std::to_string(fsys::file_size(install::game_dir(Branch::Prod) / "Data/level.pak"));
        }
        return report;
      },
      0);
  ASSERT_TRUE(child.reported) << child.wait_status;
  if (child.answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no small file system to fill: " << child.answer.substr(6);
  std::vector<std::string> lines;
  std::istringstream in(child.answer);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << child.answer;
  EXPECT_EQ(lines[0].rfind("not enough disk space: 6.0 MiB needed, ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" MiB free"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "installed");
  EXPECT_EQ(lines[2], "1") << "the verified archive is kept";
  EXPECT_EQ(lines[3], "null");
  EXPECT_EQ(lines[4], std::to_string(6 * kMiB));
  EXPECT_EQ(archives.count(kArchivePath), 1u) << "the second run used the kept archive";
}

// A game folder that is itself a mount point (here a bind mount, as a player mounts a disk there)
// cannot be moved aside for the swap: the run says so before it asks for anything, and the
// game stays as it was.
TEST_F(InstallLimits, AGameFolderThatIsAMountPointIsRefusedWithItsReason) {
  offer([](test::ZipWriter& w) { w.add_file(build::kGameExe, "#!/bin/sh\nexit 0\n"); });
  const fsys::path disk = home.root() / "disk";
  test::spit(disk / "Data/level.pak", "installed");
  fsys::create_directories(game());
  const std::string game_text = game().string();
  auto child = test::run_in_capped_child(
      [&](const std::function<void()>&) -> std::string {
        if (auto why = enter_mount_namespace(); !why.empty()) return "skip: " + why;
        if (::mount(disk.c_str(), game_text.c_str(), nullptr, MS_BIND, nullptr) != 0) {
          return std::string("skip: bind mount: ") + std::strerror(errno);
        }
        test::LauncherApp app;
        std::string report = answer_text(test::dispatch(app, "start_update")) + "\n";
        return report + test::slurp(install::game_dir(Branch::Prod) / "Data/level.pak");
      },
      0);
  ASSERT_TRUE(child.reported) << child.wait_status;
  if (child.answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no mount namespace: " << child.answer.substr(6);
  EXPECT_EQ(child.answer, "I/O error: the game folder " + game_text +
                              " is a mount point, which an update cannot replace: install into a folder inside it "
                              "(the game folder may be a link to it)\ninstalled");
  EXPECT_EQ(archives.count(kArchivePath), 0u);
  EXPECT_EQ(test::slurp(disk / "Data/level.pak"), "installed");
}
