// The install-state files and the file inventory on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "install/inventory.h"
#include "install/paths.h"
#include "install/state.h"
#include "settings/data_dir.h"
#include "support/settings_env.h"

using namespace vl;
using install::FileEntry;
using install::InstalledState;
using test::LogCapture;
using test::LogRecord;

namespace {
// The log target is part of the compared records, so a message logged under another target would
// not be counted.
constexpr const char* kInstallTarget = "vantorel_launcher_lib::install";

// Only the version and the file list vary between tests. Leaving out the list means that the state
// has no manifest, which is different from a manifest with no files.
InstalledState state_of(std::string version, std::optional<std::vector<FileEntry>> files = std::nullopt) {
  return InstalledState{std::move(version), "windows-x64", "/g", "2025-01-02T03:04:05Z", std::move(files)};
}
}  // namespace

// A missing state file is a normal answer: the result is ok and holds an empty optional. Callers
// therefore have three outcomes to tell apart, namely an error, no state and a state.
TEST(InstallState, MissingFileIsAFreshInstallOnEveryBranch) {
  test::TempHome home;
  auto& logs = LogCapture::get();
  // The log capture is shared between tests, so earlier records have to be cleared before exact
  // counts can be expected.
  logs.clear();
  for (Branch b : {Branch::Prod, Branch::PublicTest, Branch::Test, Branch::Dev}) {
    auto r = install::read_state(b);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_FALSE(r->has_value());
    const auto path = install::state_file_path(b);
    EXPECT_EQ(logs.count(LogRecord{kInstallTarget, spdlog::level::info,
                                   "read_state: no state file at " + path.string() + " (fresh install)"}),
              1u);
  }
  EXPECT_FALSE(std::filesystem::exists(settings::launcher_dir()));  // reading creates nothing
}

// Covers one full round trip on the test branch. The state carries an empty file list on purpose,
// since reading it back as "no list" would make the comparison fail.
TEST(InstallState, WriteCreatesTheFolderAndReadsBackPerBranch) {
  test::TempHome home;
  auto& logs = LogCapture::get();
  logs.clear();
  auto written = install::write_state(Branch::Test, state_of("2.0", std::vector<FileEntry>{}));
  ASSERT_TRUE(written.ok()) << written.error().text();
  const auto path = settings::launcher_dir() / "state-test.json";
  // The file must hold exactly the serialized text, with nothing added before or after it.
  EXPECT_EQ(test::slurp(path), install::serialize_state(state_of("2.0", std::vector<FileEntry>{})));
  // The ".tmp" file beside the target must not outlive a successful write.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  EXPECT_EQ(logs.count(LogRecord{kInstallTarget, spdlog::level::info,
                                 "write_state: persisted version=2.0 platform=windows-x64 to " + path.string()}),
            1u);

  auto test_state = install::read_state(Branch::Test);
  ASSERT_TRUE(test_state.ok());
  ASSERT_TRUE(test_state->has_value());
  EXPECT_EQ(**test_state, state_of("2.0", std::vector<FileEntry>{}));
  EXPECT_EQ(logs.count(LogRecord{kInstallTarget, spdlog::level::info,
                                 "read_state: loaded version=2.0 platform=windows-x64 from " + path.string()}),
            1u);
  // The other branches are untouched.
  auto prod = install::read_state(Branch::Prod);
  ASSERT_TRUE(prod.ok());
  EXPECT_FALSE(prod->has_value());
}

TEST(InstallState, BadContentAndUnreadableFiles) {
  test::TempHome home;
  auto& logs = LogCapture::get();
  const auto path = install::state_file_path(Branch::Prod);
  // Valid JSON in which three required fields are present and only last_check_utc is missing, so
  // the error has to name that one.
  test::spit(path, R"({"installed_version":"1","installed_platform":"p","installed_path":"/g"})");
  auto missing_key = install::read_state(Branch::Prod);
  ASSERT_FALSE(missing_key.ok());
  EXPECT_EQ(missing_key.error().text().rfind("invalid state JSON: missing field `last_check_utc`", 0), 0u)
      << missing_key.error().text();

  // A folder where the file should be cannot be read: an I/O error, logged as a warning.
  std::filesystem::remove(path);
  // Opening the path now fails for a reason other than absence. Such a failure must not pass for a
  // fresh install, or an existing installation would be taken for none.
  std::filesystem::create_directories(path);
  logs.clear();
  auto unreadable = install::read_state(Branch::Prod);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().kind, install::StateError::Kind::Io);
  EXPECT_EQ(unreadable.error().text().rfind("I/O error: ", 0), 0u);
  // Exactly one record is expected, so the failure is reported once and no "fresh install" line
  // accompanies it.
  ASSERT_EQ(logs.records().size(), 1u);
  EXPECT_EQ(logs.records()[0].level, spdlog::level::warn);
  EXPECT_EQ(logs.records()[0].message.rfind("read_state: failed to read " + path.string() + ": ", 0), 0u);

  // Nor can it be replaced: the write fails and leaves it as it was.
  auto write = install::write_state(Branch::Prod, state_of("1"));
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error().kind, install::StateError::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Four threads write the same branch 25 times each, 100 writes in total. Even-numbered writers
// store 2000 entries and odd-numbered ones none, so long and short files replace each other and a
// mixed result would not parse.
TEST(InstallState, ConcurrentWritersNeverLeaveATornFile) {
  test::TempHome home;
  std::vector<FileEntry> big;
  for (int i = 0; i < 2000; ++i) big.push_back({"Data/file-" + std::to_string(i) + ".pak", 1000u + i});
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        auto files = w % 2 == 0 ? std::optional<std::vector<FileEntry>>(big) : std::nullopt;
        // Failures are counted atomically in the threads and checked once all of them have been
        // joined.
        if (!install::write_state(Branch::Prod, state_of("v" + std::to_string(w), files)).ok()) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto r = install::read_state(Branch::Prod);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_TRUE(r->has_value());
  // Which writer comes last is not determined, so only the "v" common to all versions is checked.
  EXPECT_EQ((*r)->installed_version.substr(0, 1), "v");
  EXPECT_FALSE(std::filesystem::exists(install::state_file_path(Branch::Prod).string() + ".tmp"));
}

// Builds a tree with nested files, an empty file, empty folders and three kinds of links. Only
// regular files may be listed, each with its size in bytes, and neither a link to a folder nor a
// dangling one may fail the walk.
TEST(FileInventory, ListsFilesSortedBySlashPathsWithoutLinksOrEmptyFolders) {
  test::TempHome home;
  const auto root = home.root() / "Game";
  test::spit(root / "Data" / "Maps" / "a.pak", "12345");
  test::spit(root / "B.txt", "b");
  test::spit(root / "a.txt", "");
  test::spit(root / "a.txt.bak", "xx");
  test::spit(root / "a" / "b.txt", "abc");
  std::filesystem::create_directories(root / "empty" / "deeper");
  test::spit(home.root() / "outside" / "secret.txt", "not part of the game");
  std::filesystem::create_directory_symlink(home.root() / "outside", root / "linked-dir");
  std::filesystem::create_symlink(root / "B.txt", root / "linked-file");
  std::filesystem::create_symlink(root / "nowhere", root / "dangling");

  auto list = install::list_files(root);
  ASSERT_TRUE(list.ok()) << list.error();
  // The order is by bytes over the whole relative path: capitals come before small letters, and
  // "a.txt.bak" comes before "a/b.txt" because '.' (0x2E) is lower than '/' (0x2F). Sorting folder
  // by folder would put the content of "a" ahead of "a.txt" and break this.
  const std::vector<FileEntry> want = {
      {"B.txt", 1}, {"Data/Maps/a.pak", 5}, {"a.txt", 0}, {"a.txt.bak", 2}, {"a/b.txt", 3},
  };
  EXPECT_EQ(*list, want);

  // A root given with a trailing separator lists the same.
  auto again = install::list_files(root.string() + "/");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, want);

  // This root contains just another empty folder, so the walk succeeds with an empty list.
  auto empty_root = install::list_files(root / "empty");
  ASSERT_TRUE(empty_root.ok());
  EXPECT_TRUE(empty_root->empty());
}

// An incomplete list would look like a smaller installation, so the walk answers an error and no
// partial result. The numbers are Linux errno values: 2 for a missing path, 20 for a path that is
// not a folder and 13 for denied access.
TEST(FileInventory, AnErrorFailsTheWholeWalk) {
  test::TempHome home;
  auto missing = install::list_files(home.root() / "no-such-game");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

  test::spit(home.root() / "file", "x");
  auto not_a_folder = install::list_files(home.root() / "file");
  ASSERT_FALSE(not_a_folder.ok());
  EXPECT_NE(not_a_folder.error().find("(os error 20)"), std::string::npos) << not_a_folder.error();

  // A sub-folder that cannot be opened (only meaningful when not running as root).
  if (::geteuid() != 0) {
    const auto root = home.root() / "Game";
    test::spit(root / "ok.txt", "x");
    std::filesystem::create_directories(root / "locked");
    test::spit(root / "locked" / "f", "y");
    ::chmod((root / "locked").c_str(), 0);
    // The result is only stored here and checked after the permissions are back. A failing ASSERT
    // leaves the test at once, and the temporary home could not be cleaned up while this folder is
    // locked.
    auto locked = install::list_files(root);
    ::chmod((root / "locked").c_str(), 0755);
    ASSERT_FALSE(locked.ok());
    EXPECT_NE(locked.error().find("(os error 13)"), std::string::npos) << locked.error();
  }
}
