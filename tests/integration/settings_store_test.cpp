// The settings store on real files: fresh start, unreadable files, failed writes, the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "settings/data_dir.h"
#include "settings/settings.h"
#include "support/settings_env.h"
#include "util/fs.h"

using namespace vl;
using settings::LauncherSettings;
using test::LogCapture;
using test::LogRecord;

namespace {
// Every expected record carries this target, and logs.count compares it together with level and
// message, so a changed target fails the counts as surely as changed wording.
constexpr const char* kSettingsTarget = "vantorel_launcher_lib::settings";
}

TEST(SettingsStore, MissingFileReadsAsDefaultsUntilTheFirstChange) {
  test::TempHome home;
  auto& logs = LogCapture::get();
  // The capture is reached through a static get(), so records left by earlier work would otherwise
  // add to the exact counts below.
  logs.clear();
  const auto path = settings::settings_path();
  const LogRecord fresh{kSettingsTarget, spdlog::level::info,
                        "settings::read: no file at " + path.string() + " (fresh)"};

  EXPECT_EQ(settings::load_settings(), LauncherSettings{});
  auto r = settings::read();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), LauncherSettings{});
  EXPECT_EQ(logs.count(fresh), 2u);                    // once per read
  EXPECT_FALSE(std::filesystem::exists(home.data()));  // reading creates nothing

  auto changed = settings::update_settings([](LauncherSettings& s) { s.close_to_tray = false; });
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  EXPECT_FALSE(changed->close_to_tray);
  LauncherSettings expected;
  expected.close_to_tray = false;
  // The whole file is compared with the serializer's output, so one changed key must bring every
  // other key along at its default value.
  EXPECT_EQ(test::slurp(path), settings::serialize_launcher_settings(expected));
  EXPECT_EQ(logs.count({kSettingsTarget, spdlog::level::info,
                        "settings::write: dev_mode_unlocked=false branch=prod \u2192 " + path.string()}),
            1u);
  // The writer goes through a sibling named with ".tmp"; after a successful write it must no
  // longer exist beside the real file.
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(SettingsStore, EveryChangeRewritesTheWholeRecord) {
  test::TempHome home;
  const auto path = settings::settings_path();
  struct Case {
    const char* what;
    // Each text may set known keys only to their default values, because the loop expects the
    // defaults back. In the array form, values are taken by position and the fields not reached
    // are filled in.
    std::string before;
  } cases[] = {
      {"empty object", "{}"},
      {"unknown keys are dropped", R"({"theme": "dark", "notifications_enabled": true, "future": [1, 2]})"},
      {"array form becomes an object", "[false, \"prod\"]"},
  };
  for (const auto& c : cases) {
    test::spit(path, c.before);
    auto r = settings::update_settings([](LauncherSettings&) {});  // nothing changes, still written
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
    EXPECT_EQ(test::slurp(path), settings::serialize_launcher_settings(LauncherSettings{})) << c.what;
  }
}

TEST(SettingsStore, UnreadableFileGivesDefaultsAndRefusesEveryChange) {
  test::TempHome home;
  auto& logs = LogCapture::get();
  const auto path = settings::settings_path();
  struct Case {
    const char* what;
    std::string bytes;
    // Columns count from 1 and point at the byte where parsing stopped. The broken text is 17
    // bytes long, hence column 17; "staging" closes at column 20; the second close_to_tray key
    // closes at column 39, before its value is looked at.
    std::string error;  // the text every change answers
  } cases[] = {
      {"broken JSON", "{\"branch\": \"dev\",",
       "invalid settings JSON: EOF while parsing an object at line 1 column 17"},
      {"unknown branch", R"({"branch": "staging", "close_to_tray": false})",
       "invalid settings JSON: unknown variant `staging`, expected one of `prod`, `public_test`, `test`, `dev` at line "
       "1 "
       "column 20"},
      {"duplicate key", R"({"close_to_tray": true, "close_to_tray": false})",
       "invalid settings JSON: duplicate field `close_to_tray` at line 1 column 39"},
      {"invalid UTF-8", "{\"telemetry_install_id\": \"\xFF\"}", "I/O error: stream did not contain valid UTF-8"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "invalid settings JSON: expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    test::spit(path, c.bytes);
    // Cleared on each pass so that the count of one belongs to this case alone. It is checked
    // before update_settings runs, which keeps any logging done there out of the count.
    logs.clear();
    // The two entry points treat the same failure differently: load_settings swallows it, warns
    // and yields defaults, while update_settings below hands the error to its caller.
    EXPECT_EQ(settings::load_settings(), LauncherSettings{}) << c.what;
    EXPECT_EQ(logs.count({kSettingsTarget, spdlog::level::warn,
                          "settings::read: " + path.string() + " (" + c.error + "); falling back to defaults"}),
              1u)
        << c.what;
    // Shows that the callback is never reached. Running it on fallback defaults and saving the
    // result would replace a file the user might still repair.
    bool ran = false;
    auto r = settings::update_settings([&](LauncherSettings& s) {
      ran = true;
      s.close_to_tray = false;
    });
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
    EXPECT_FALSE(ran) << c.what;
    EXPECT_EQ(test::slurp(path), c.bytes) << c.what;
  }

  // A folder where the file should be is an I/O error of the operating system.
  std::filesystem::remove(path);
  // The file had to be removed first, since a directory cannot be created over it. Error 21 is
  // EISDIR on Linux, so a directory keeps the system's own wording, unlike the FIFO in the last
  // test.
  std::filesystem::create_directories(path);
  auto r = settings::update_settings([](LauncherSettings&) {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "I/O error: Is a directory (os error 21)");
  EXPECT_EQ(settings::load_settings(), LauncherSettings{});
}

TEST(SettingsStore, FailedWriteLeavesTheFormerFile) {
  test::TempHome home;
  const auto path = settings::settings_path();
  LauncherSettings before;
  // A branch other than the default makes the stored record distinguishable from defaults;
  // otherwise the load at the end of this step could pass through a silent fallback.
  before.branch = Branch::PublicTest;
  ASSERT_TRUE(settings::write(before).ok());
  const std::string bytes = test::slurp(path);

  // The temporary sibling cannot be created.
  std::filesystem::create_directories(path.string() + ".tmp");
  // The directory at the ".tmp" name blocks the write before the real file is touched. Reading is
  // unaffected, so the change itself is computed and only saving it fails.
  auto r = settings::update_settings([](LauncherSettings& s) { s.branch = Branch::Prod; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, settings::SettingsError::Kind::Io);
  EXPECT_EQ(r.error().text(), "I/O error: Is a directory (os error 21)");
  EXPECT_EQ(test::slurp(path), bytes);
  EXPECT_EQ(settings::load_settings(), before);

  // The folders cannot be created: a file stands where the data folder should be.
  std::filesystem::remove_all(home.data());
  // With a plain file named Vantorel in the way, no folder can be made beneath it, so this write
  // fails earlier than the previous one, while preparing the path.
  test::spit(home.data() / "Vantorel", "not a folder");
  auto w = settings::write(LauncherSettings{});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, settings::SettingsError::Kind::Io);
  // Only the prefix is fixed here; the rest is whatever the operating system reports for the
  // blocked folder.
  EXPECT_EQ(w.error().text().rfind("I/O error: ", 0), 0u) << w.error().text();
}

TEST(SettingsStore, LockStaysUsableAfterAChangeThrows) {
  test::TempHome home;
  ASSERT_TRUE(settings::update_settings([](LauncherSettings& s) { s.last_seen_push_id = 1; }).ok());
  const std::string bytes = test::slurp(settings::settings_path());
  // The value is altered before the throw, so 99 exists in the callback's record when the
  // exception leaves. It must reach the caller unchanged in type, and the altered record must be
  // discarded.
  EXPECT_THROW(settings::update_settings([](LauncherSettings& s) {
                 s.last_seen_push_id = 99;
                 throw std::runtime_error("change failed part-way");
               }),
               std::runtime_error);
  EXPECT_EQ(test::slurp(settings::settings_path()), bytes);  // nothing half-written

  // The next caller, on another thread, takes the lock normally.
  std::thread t([] {
    auto r = settings::update_settings([](LauncherSettings& s) { s.last_seen_push_id += 1; });
    // ASSERT returns only from this lambda; the test body carries on after the join and still
    // checks the stored value.
    ASSERT_TRUE(r.ok());
  });
  t.join();
  // 1 from the first change plus 1 from the thread. A leaked 99 would have given 100.
  EXPECT_EQ(settings::load_settings().last_seen_push_id, 2);
}

// Many threads changing different keys at once lose nothing, and readers meanwhile always see
// a whole file.
TEST(SettingsStore, ConcurrentChangesAreAllKept) {
  test::TempHome home;
  // Must stay even: the last bump flips dev_mode_unlocked once per round, and the final check
  // expects it back at its default of false.
  constexpr int kRounds = 24;
  using Bump = void (*)(LauncherSettings&);
  // Each bump derives the new value from the old one and owns its key. If two updates read the
  // same file and both wrote, the later write would drop the other's step and that key would end
  // below 24.
  const Bump bumps[] = {
      [](LauncherSettings& s) { s.last_seen_push_id += 1; },
      [](LauncherSettings& s) { s.last_acked_push_id += 1; },
      [](LauncherSettings& s) { s.cleared_push_floor_id += 1; },
      [](LauncherSettings& s) { s.total_playtime_seconds += 1; },
      [](LauncherSettings& s) { s.active_play_heartbeat_at = s.active_play_heartbeat_at.value_or(0) + 1; },
      [](LauncherSettings& s) { s.pending_chat_peer_id = s.pending_chat_peer_id.value_or(0) + 1; },
      [](LauncherSettings& s) { s.muted_categories.push_back("c" + std::to_string(s.muted_categories.size())); },
      [](LauncherSettings& s) { s.dev_mode_unlocked = !s.dev_mode_unlocked; },
  };
  std::atomic<bool> writers_done{false};
  std::atomic<int> failed_reads{0}, reads{0};
  std::thread reader([&] {
    // The reader runs until the flag is set, so its reads overlap the writes. A read that caught a
    // half-written file would fail to parse and be counted.
    while (!writers_done) {
      auto r = settings::read();
      ++reads;
      if (!r.ok()) ++failed_reads;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failed_writes{0};
  for (Bump bump : bumps) {
    // bump is copied because the loop variable changes while the thread runs; the counter can be
    // taken by reference because every writer is joined before it goes out of scope.
    writers.emplace_back([&, bump] {
      for (int i = 0; i < kRounds; ++i) {
        if (!settings::update_settings(bump).ok()) ++failed_writes;
      }
    });
  }
  for (auto& w : writers) w.join();
  // Set only after all writers are joined and before joining the reader, whose loop has no other
  // way to end.
  writers_done = true;
  reader.join();

  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(failed_reads, 0) << "of " << reads << " reads";
  auto s = settings::read();
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->last_seen_push_id, kRounds);
  EXPECT_EQ(s->last_acked_push_id, kRounds);
  EXPECT_EQ(s->cleared_push_floor_id, kRounds);
  EXPECT_EQ(s->total_playtime_seconds, static_cast<std::uint64_t>(kRounds));
  EXPECT_EQ(s->active_play_heartbeat_at, kRounds);
  EXPECT_EQ(s->pending_chat_peer_id, kRounds);
  // Each round appends one entry, named after the current size, so a lost update would leave the
  // list shorter than 24.
  EXPECT_EQ(s->muted_categories.size(), static_cast<std::size_t>(kRounds));
  EXPECT_FALSE(s->dev_mode_unlocked);  // toggled an even number of times
}

TEST(SettingsStore, AFileThatIsNoRegularFileOrTooLargeIsAnIOErrorNotAWait) {
  test::TempHome home;
  const auto path = settings::settings_path();
  // mkfifo creates no parent folders, so the settings folder must exist before the first case.
  std::filesystem::create_directories(path.parent_path());
  struct Case {
    const char* what;
    // Run inside the loop rather than while building the table, since both cases occupy the same
    // path and need the former one removed first.
    std::function<void()> make;
    std::string error;
  } cases[] = {
      // Nothing ever writes to the FIFO: a read that waited for a writer would hang here.
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "I/O error: " + path.string() + " is not a regular file"},
      {"a huge file",
       [&] {
         test::spit(path, "{}");
         // One byte past the limit: 67108864 is 64 * 1024 * 1024, so the file becomes 67108865
         // bytes. The text starts as valid JSON, but the refusal concerns size and not content.
         std::filesystem::resize_file(path, fs::kMaxReadBytes + 1);
       },
       "I/O error: " + path.string() + " is larger than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    c.make();
    auto r = settings::read();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().text(), c.error) << c.what;
    EXPECT_EQ(settings::load_settings(), LauncherSettings{}) << c.what;
    // A change has to read first, so it meets the same refusal and must return it instead of
    // replacing the odd file with a fresh one.
    auto changed = settings::update_settings([](LauncherSettings& s) { s.close_to_tray = false; });
    ASSERT_FALSE(changed.ok()) << c.what;
    EXPECT_EQ(changed.error().text(), c.error) << c.what;
  }
}
