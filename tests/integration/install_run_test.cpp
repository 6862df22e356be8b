/*
 * Runs the launcher's install and update path against a development backend, then tests the final
 * folder swap on its own. The fixture tests publish a ZIP with offer(), call start_update and look
 * at what is left on disk: the game folder G, its siblings G.new for extraction and G.old for the
 * backup, the download folder and the install state. An offer has to come before the run that
 * should see it. The InstallSwap tests skip the backend and call extract_and_swap with replaced
 * rename functions, so that chosen steps of the swap fail and the rollback can be observed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

#include "build_config.h"
#include "commands/table.h"
#include "desktop/headless.h"
#include "dispatch.h"
#include "install/paths.h"
#include "install/state.h"
#include "release_backend.h"
#include "release_stage.h"
#include "settings_env.h"
#include "support/launcher_app.h"
#include "update/install_run.h"
#include "zip_writer.h"

using namespace vl;
namespace fsys = std::filesystem;

namespace {

// Callers pass paths whose folders may not exist yet, so they depend on test::spit creating the
// missing parents.
void put(const fsys::path& p, const std::string& bytes) { test::spit(p, bytes); }

struct Event {
  std::string name;
  Json payload;
};

// A headless launcher pointed at a dev backend that offers one release of a real ZIP archive.
class InstallRun : public ::testing::Test, protected test::ReleaseStage {
 protected:
  test::LauncherApp app;
  std::mutex mu;
  std::vector<Event> events;

  void SetUp() override {
    // The mutex lets the sink run on another thread than the test body. The name arrives as a
    // view, so it is copied into the Event to outlive the call.
    app.set_event_sink([this](std::string_view, std::string_view name, const Json& payload) {
      std::lock_guard lk(mu);
      events.push_back({std::string(name), payload});
    });
  }

  // Offers an archive with the given entries on prod and answers its path in the download
  // folder; `edit` changes the published manifest record.
  void offer(const std::function<void(test::ZipWriter&)>& fill, const std::string& version = "1.2.3",
             const std::function<void(nlohmann::json&)>& edit = {}) {
    offer_archive("/builds/game.zip", zip_bytes(fill), version, {}, edit);
  }

  // Goes through the command dispatcher, so a test sees the answer and error text that a caller of
  // the command would get.
  Result<Json> start_update() { return test::dispatch(app, "start_update"); }

  fsys::path game() const { return install::game_dir(Branch::Prod); }
  // The suffix is appended to the whole path string, which keeps G.new and G.old in the same
  // parent folder as G. The swap is made of renames, and a rename cannot cross filesystems.
  fsys::path staged() const { return fsys::path(game().string() + ".new"); }
  fsys::path old() const { return fsys::path(game().string() + ".old"); }
};

// The sizes matter to the manifest check in the first test: the script is 17 bytes (10 for the
// first line with its newline, 7 for the second), and the data file is as long as the text passed
// in.
void game_files(test::ZipWriter& w, const std::string& data) {
  w.add_dir("Data/");
  w.add_file(build::kGameExe, "#!/bin/sh\nexit 0\n");
  w.add_file("Data/level.pak", data);
}

}  // namespace

// Follows one installation through two runs. The first starts with no game folder, the second
// finds version 1.0.0 in place and must swap it out, so both ways into the swap are covered.
TEST_F(InstallRun, FirstInstallThenUpdate) {
  offer([](test::ZipWriter& w) { game_files(w, "version one"); }, "1.0.0");
  auto r = start_update();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "version one");
  struct stat st {};
  ASSERT_EQ(::stat((game() / build::kGameExe).c_str(), &st), 0);
  // The game is started as a program, so extraction has to leave the owner's execute bit set on
  // it.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(fsys::exists(staged()));
  EXPECT_FALSE(fsys::exists(old()));
  // A successful run removes its archive, whereas a refused one keeps it, as the next test checks.
  EXPECT_FALSE(fsys::exists(install::download_dir(Branch::Prod) / "game.zip"));

  auto state = install::read_state(Branch::Prod);
  ASSERT_TRUE(state.ok() && state->has_value());
  EXPECT_EQ((*state)->installed_version, "1.0.0");
  EXPECT_EQ((*state)->installed_path, game().string());
  ASSERT_TRUE((*state)->file_manifest);
  // The inventory lists files only, so the "Data/" entry of the archive does not appear. "version
  // one" gives the 11 bytes and the script the 17.
  EXPECT_EQ(*(*state)->file_manifest, (std::vector<install::FileEntry>{{"Data/level.pak", 11}, {build::kGameExe, 17}}));

  {
    std::lock_guard lk(mu);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "update-progress");
    // The last event reports the extract phase with both byte counts at zero. The comparison is on
    // the dumped text, so the order of the keys counts too.
    EXPECT_EQ(events.back().payload.dump(), R"({"bytes_downloaded":0,"total_bytes":0,"phase":"extract"})");
  }

  // The same run again replaces the folder; a file the new version lacks is gone.
  put(game() / "stale.txt", "old");
  offer([](test::ZipWriter& w) { game_files(w, "version two"); }, "2.0.0");
  ASSERT_TRUE(start_update().ok());
  EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "version two");
  EXPECT_FALSE(fsys::exists(game() / "stale.txt"));
  EXPECT_EQ((*install::read_state(Branch::Prod))->installed_version, "2.0.0");
}

// Each archive is well formed enough to be downloaded but holds an entry the extractor must
// refuse. The game file is put there by hand without a state file, which is why the last check can
// expect that no failed run has written one.
TEST_F(InstallRun, RefusedArchivesLeaveTheGameAsItWas) {
  put(game() / "Data/level.pak", "installed");
  struct Case {
    const char* what;
    std::function<void(test::ZipWriter&)> fill;
  } cases[] = {
      {"climbing name", [](test::ZipWriter& w) { w.add_file("../evil.txt", "x"); }},
      {"absolute name", [](test::ZipWriter& w) { w.add_file("/abs", "x"); }},
      {"encrypted entry",
       [](test::ZipWriter& w) {
         test::ZipSpec s;
         s.name = "secret.bin";
         s.data = "x";
         // Bit 0 of a ZIP entry's general purpose flags marks it as encrypted. The data itself
         // stays plain, so the flag alone has to cause the refusal.
         s.extra_flags = 1;
         w.add(s);
       }},
  };
  for (const auto& c : cases) {
    offer(c.fill);
    auto r = start_update();
    ASSERT_FALSE(r.ok()) << c.what;
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the prefix.
    EXPECT_EQ(r.error().rfind("zip error: ", 0), 0u) << c.what << ": " << r.error();
    EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "installed") << c.what;
    EXPECT_FALSE(fsys::exists(staged())) << c.what;
    EXPECT_FALSE(fsys::exists(home.data() / "evil.txt"));
    EXPECT_TRUE(fsys::exists(install::download_dir(Branch::Prod) / "game.zip")) << "the archive stays for a retry";
  }
  EXPECT_FALSE(install::read_state(Branch::Prod)->has_value());
}

// Without an offer the run has to stop before it touches the disk: not even the download folder
// may be created.
TEST_F(InstallRun, NoReleaseChangesNothing) {
  auto r = start_update();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No release available");
  EXPECT_FALSE(fsys::exists(game()));
  EXPECT_FALSE(fsys::exists(install::download_dir(Branch::Prod)));
}

// The first archive is one that gets refused, so the game seen afterwards can only have come from
// G.old. This shows that the recovery happens on its own and does not depend on the new release
// being usable.
TEST_F(InstallRun, LeftoversAreClearedAndALoneBackupIsRestoredFirst) {
  // A run killed between its two renames: only G.old holds the installation.
  put(old() / "Data/level.pak", "previous");
  put(staged() / "half.bin", "partial");
  offer([](test::ZipWriter& w) { w.add_file("../evil.txt", "x"); });
  ASSERT_FALSE(start_update().ok());
  EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "previous");
  EXPECT_FALSE(fsys::exists(old()));
  EXPECT_FALSE(fsys::exists(staged()));

  // A leftover that is a link is removed as a link; what it points to stays.
  const auto outside = home.root() / "outside";
  put(outside / "keep.txt", "keep");
  // G.new now is a link to a folder outside the installation. If the clean-up or the extraction
  // followed it, keep.txt would be lost or the new files would land in that folder.
  fsys::create_directory_symlink(outside, staged());
  offer([](test::ZipWriter& w) { game_files(w, "fresh"); });
  ASSERT_TRUE(start_update().ok());
  EXPECT_EQ(test::slurp(outside / "keep.txt"), "keep");
  EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "fresh");
}

TEST_F(InstallRun, ExtractionDroppedByAStoppingRuntimeAnswersInsteadOfWaiting) {
  // The launcher is shutting down: its blocking pool takes no more jobs. The run must answer
  // (the shutdown waits for it) and leave the installation and the archive as they were.
  put(game() / "Data/level.pak", "installed");
  offer([](test::ZipWriter& w) { game_files(w, "fresh"); });
  app.runtime().shutdown();
  // Calls the update function directly instead of going through the dispatcher, after the runtime
  // has been shut down. The download still completes, since the archive is expected on disk below;
  // only the extraction job is dropped.
  auto r = update::start_update(app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "extraction job failed: it was cancelled before it ran");
  EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "installed");
  EXPECT_TRUE(fsys::exists(install::download_dir(Branch::Prod) / "game.zip"));
}

// A release that names the archive after the launcher's own files in the download folder (the
// run lock, a partial download), or whose digest no SHA-256 can equal, is refused before the
// archive is asked for; the lock stays the lock, so the next run of the branch is kept apart.
TEST_F(InstallRun, ReleasesTheRunCannotTakeAreRefusedBeforeTheArchiveIsAsked) {
  put(game() / "Data/level.pak", "installed");
  struct Case {
    const char* label;
    std::function<void(nlohmann::json&)> edit;
    std::string answer;
  } cases[] = {
      {"the run lock's name", [](auto& m) { m["filename"] = ".install.lock"; },
       "destination has no parent / file_name: .install.lock"},
      {"a partial download's name", [](auto& m) { m["filename"] = "game.zip.partial"; },
       "destination has no parent / file_name: game.zip.partial"},
      {"a digest of 63 characters", [](auto& m) { m["sha256"] = std::string(63, 'a'); },
       "invalid manifest sha256 (not 64 hexadecimal characters): \"" + std::string(63, 'a') + "\""},
      {"a digest that is not hexadecimal", [](auto& m) { m["sha256"] = std::string(64, 'z'); },
       "invalid manifest sha256 (not 64 hexadecimal characters): \"" + std::string(64, 'z') + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    offer([](test::ZipWriter& w) { game_files(w, "fresh"); }, "1.2.3", c.edit);
    auto r = start_update();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.answer);
    EXPECT_EQ(archives.count("/builds/game.zip"), 0u) << "no request for the archive";
    EXPECT_EQ(test::slurp(game() / "Data/level.pak"), "installed");
    // Nothing is left in the download folder, the lock included (a run that ends removes it).
    const auto folder = install::download_dir(Branch::Prod);
    // Both outcomes are accepted because a run may stop before it creates the folder or may clean
    // it up afterwards.
    EXPECT_TRUE(!fsys::exists(folder) || fsys::is_empty(folder));
  }
  EXPECT_FALSE(install::read_state(Branch::Prod)->has_value());
}

// Failures that come from the system carry the prefix of their kind like every other failure
// text of the run.
TEST_F(InstallRun, SystemFailuresCarryTheirKindsPrefix) {
  offer([](test::ZipWriter& w) { game_files(w, "fresh"); });
  struct Case {
    const char* label;
    std::function<void()> arrange;
    // The first case pins the whole text because its errno is known. The second gives only the
    // prefix, and the loop checks separately that an "(os error " part follows.
    std::string answer_starts;
  } cases[] = {
      {"the run lock is a folder", [] { fsys::create_directories(install::install_lock_path(Branch::Prod) / "x"); },
       "I/O error: " + std::string(std::strerror(EISDIR)) + " (os error " + std::to_string(EISDIR) + ")"},
      {"the download folder is a file", [] { put(install::download_dir(Branch::Prod), "not a folder"); },
       "I/O error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case puts something different at or below the download path, so what the previous one
    // left there has to go first.
    fsys::remove_all(install::download_dir(Branch::Prod).parent_path());
    c.arrange();
    auto r = start_update();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(c.answer_starts, 0), 0u) << r.error();
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
    EXPECT_FALSE(fsys::exists(game()));
  }
  EXPECT_EQ(archives.count("/builds/game.zip"), 0u);
}

// Walks the swap through its outcomes. An exchange of G and G.new is tried first; if that fails,
// the calls are G to G.old, G.new to G and, if the second fails, G.old back to G. For {0, EXDEV,
// EIO} the first succeeds and the other two fail, so G is absent, G.new holds the new version and
// G.old the old one.
TEST(InstallSwap, FailureAtEachRenameFollowsTheRollbackTable) {
  test::TempHome home;
  const auto archive = home.root() / "a.zip";
  {
    // The inner scope ends the writer before any job opens the archive.
    test::ZipWriter w(archive);
    w.add_file("f.txt", "new version");
    w.finish();
  }
  const auto target = home.root() / "Game";
  const fsys::path staged = home.root() / "Game.new", old = home.root() / "Game.old";

  struct Case {
    const char* what;
    bool exchange_works;
    std::vector<int> rename_errors;                                 // per rename call in order; 0 = let it happen
    std::string want_error_prefix;                                  // empty: success
    std::optional<std::string> want_target, want_staged, want_old;  // f.txt content; none: absent
  } cases[] = {
      {"exchange", true, {}, "", "new version", {}, {}},
      {"two renames", false, {0, 0}, "", "new version", {}, {}},
      {"moving G away fails", false, {EACCES}, "I/O error: ", "old version", {}, {}},
      {"moving G.new in fails, G restored", false, {0, EXDEV, 0}, "I/O error: ", "old version", {}, {}},
      {"moving G.new in fails, restore fails",
       false,
       {0, EXDEV, EIO},
       "rollback after extract failure also failed",
       {},
       "new version",
       "old version"},
  };
  for (const auto& c : cases) {
    // The last case leaves G.new and G.old behind on purpose, and a case must not start with the
    // folders of another.
    for (const auto& p : {target, staged, old}) fsys::remove_all(p);
    put(target / "f.txt", "old version");
    std::size_t call = 0;
    update::ExtractJob job{archive, target, {}, update::SwapOps::system()};
    // The original function is kept before the member is replaced, because the replacement still
    // needs it for the calls that should succeed.
    auto real_rename = job.ops.rename;
    job.ops.rename = [&](const fsys::path& a, const fsys::path& b) {
      // Calls past the end of the list are not disturbed, so an empty list means that no rename
      // fails. Like the real operation, the replacement answers 0 or an errno value.
      int injected = call < c.rename_errors.size() ? c.rename_errors[call] : 0;
      ++call;
      return injected != 0 ? injected : real_rename(a, b);
    };
    // EINVAL is what Linux answers when a filesystem does not support exchanging two paths, so
    // this takes the job down the path with separate renames.
    if (!c.exchange_works) job.ops.exchange = [](const fsys::path&, const fsys::path&) { return EINVAL; };

    auto r = update::extract_and_swap(job);
    if (c.want_error_prefix.empty()) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_NE(r.error().text().find(c.want_error_prefix), std::string::npos) << c.what << ": " << r.error().text();
    }
    // Answers no value for an absent file, so one comparison covers both "must not exist" and
    // "must hold this text".
    auto content = [](const fsys::path& dir) -> std::optional<std::string> {
      if (!fsys::exists(dir / "f.txt")) return std::nullopt;
      return test::slurp(dir / "f.txt");
    };
    EXPECT_EQ(content(target), c.want_target) << c.what;
    EXPECT_EQ(content(staged), c.want_staged) << c.what;
    EXPECT_EQ(content(old), c.want_old) << c.what;
  }
}

TEST(InstallSwap, SiblingPaths) {
  EXPECT_EQ(update::sibling_path("/d/Game", "new"), fsys::path("/d/Game.new"));
  EXPECT_EQ(update::sibling_path("/d/Game-dev", "old"), fsys::path("/d/Game-dev.old"));
  // The root has no file name to which a suffix could be added, so there is no sibling and the
  // answer is empty.
  EXPECT_EQ(update::sibling_path("/", "new"), std::nullopt);
}
