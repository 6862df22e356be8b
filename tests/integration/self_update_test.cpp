// The launcher's self-update against the dev backend: manifest check, download with progress,
// signature check, atomic replacement of "the running launcher" (a small program in a temporary
// folder) and its relaunch.
#include <fcntl.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "build_config.h"
#include "desktop/headless.h"
#include "dev_backend.h"
#include "dispatch.h"
#include "minisign_signer.h"
#include "self_update/self_update.h"
#include "selfupdate_backend.h"
#include "support/launcher_app.h"
#include "util/log.h"

using namespace std::chrono_literals;
using vl::self_update::InstallTarget;
using vl::self_update::UpdaterConfig;
using vl::test::DevBackend;
using vl::test::MinisignKey;
using vl::test::Reply;
using vl::test::SelfUpdateRelease;
namespace fsys = std::filesystem;

namespace {

// What "the running launcher" is before the update.
const std::string kOldProgram = "#!/bin/sh\necho old launcher\n";

// The new launcher: writes its arguments, its process and session ids and whether descriptor
// 57 (left open without close-on-exec by the test) reached it, into "<its path>.marker".
const std::string kNewProgram =
    "#!/bin/sh\n"
    "{\n"
    "  printf '%s\\n' \"$@\"\n"
    "  echo \"pid=$$ sid=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
    "  if [ -e /proc/$$/fd/57 ]; then echo fd57=open; else echo fd57=closed; fi\n"
    "} > \"$0.marker.tmp\"\n"
    "mv \"$0.marker.tmp\" \"$0.marker\"\n";

std::string read_all(const fsys::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Log records of the launcher, captured for the whole test process.
std::ostringstream& captured_log() {
  static std::ostringstream* out = [] {
    auto* s = new std::ostringstream;
    vl::log::add_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(*s));
    return s;
  }();
  return *out;
}

struct FileState {
  ino_t inode = 0;
  mode_t mode = 0;
  std::string bytes;
};

FileState state_of(const fsys::path& p) {
  struct stat st {};
  FileState s;
  if (::stat(p.c_str(), &st) == 0) {
    s.inode = st.st_ino;
    s.mode = st.st_mode & 07777;
  }
  s.bytes = read_all(p);
  return s;
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    captured_log();
    dir_ = fsys::temp_directory_path() / ("vl-selfupdate-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fsys::remove_all(dir_);
    fsys::create_directories(dir_);
    exe_ = dir_ / "vantorel-launcher";
    std::ofstream(exe_, std::ios::binary) << kOldProgram;
    fsys::permissions(exe_, fsys::perms(0755));
    app_.set_event_sink([this](std::string_view, std::string_view event, const vl::Json& payload) {
      std::lock_guard lk(mu_);
      events_.emplace_back(std::string(event), payload);
    });
    vl::self_update::set_before_relaunch(app_, [this] {
      std::lock_guard lk(mu_);
      ++hook_calls_;
      hook_saw_new_file_ = read_all(exe_) == kNewProgram;
      hook_saw_marker_ = fsys::exists(marker());
    });
  }
  void TearDown() override {
    std::error_code ec;
    fsys::remove_all(dir_, ec);
  }

  fsys::path marker() const { return fsys::path(exe_.string() + ".marker"); }
  InstallTarget target() const { return {exe_, {"vantorel-launcher", "--minimized", "two words"}}; }
  UpdaterConfig config() const { return vl::test::test_updater_config(backend_, key_); }

  SelfUpdateRelease release(std::string artifact = kNewProgram) const {
    SelfUpdateRelease r;
    r.artifact = artifact;
    r.signature = key_.sign_for_manifest(artifact);
    return r;
  }

  std::set<std::string> folder() const {
    std::set<std::string> names;
    for (const auto& e : fsys::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // Nothing on disk changed, nothing was started, no exit was asked for.
  void expect_untouched(const FileState& before) {
    const FileState now = state_of(exe_);
    EXPECT_EQ(now.bytes, before.bytes);
    EXPECT_EQ(now.inode, before.inode);
    EXPECT_EQ(now.mode, before.mode);
    EXPECT_EQ(folder(), std::set<std::string>{"vantorel-launcher"});
    EXPECT_FALSE(app_.exit_code().has_value());
    std::lock_guard lk(mu_);
    EXPECT_EQ(hook_calls_, 0);
  }

  std::vector<std::pair<std::string, vl::Json>> events() {
    std::lock_guard lk(mu_);
    return events_;
  }

  bool wait_for_marker() const {
    for (int i = 0; i < 400 && !fsys::exists(marker()); ++i) std::this_thread::sleep_for(50ms);
    return fsys::exists(marker());
  }

  DevBackend backend_;
  MinisignKey key_ = MinisignKey::generate();
  vl::test::LauncherApp app_;
  fsys::path dir_;
  fsys::path exe_;
  std::mutex mu_;
  std::vector<std::pair<std::string, vl::Json>> events_;
  int hook_calls_ = 0;
  bool hook_saw_new_file_ = false;
  bool hook_saw_marker_ = false;
};

}  // namespace

TEST_F(SelfUpdate, NoNewerReleaseMeansNullAndNoUpdateAvailable) {
  ASSERT_EQ(app_.version(), "0.5.12");
  for (const char* version : {"0.5.12", "0.5.11", "0.5.12-rc.1", "0.5.12+build.7", "0.4.99"}) {
    SCOPED_TRACE(version);
    SelfUpdateRelease r = release();
    r.version = version;
    r.with_platform_entry = false;  // not needed when nothing newer is offered
    vl::test::serve_self_update(backend_, r);
    const FileState before = state_of(exe_);

    auto checked = vl::self_update::check_launcher_update(app_, config());
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_TRUE(checked->is_null());
    auto applied = vl::self_update::apply_launcher_update(app_, config(), target());
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), "no update available");
    expect_untouched(before);
  }
  EXPECT_EQ(backend_.count(vl::test::kSelfUpdateArtifactPath), 0u);
  EXPECT_TRUE(events().empty());
}

TEST_F(SelfUpdate, NewerReleaseIsDescribedExactly) {
  struct Case {
    std::string version;
    std::optional<std::string> notes, pub_date;
    std::string answer;
  } cases[] = {
      {"0.6.0", "Faster downloads", "2025-03-01T09:05:00.250+02:00",
       R"({"version":"0.6.0","current_version":"0.5.12","notes":"Faster downloads","date":"2025-03-01 9:05:00.25 +02:00:00"})"},
      {"0.5.13-rc.1", std::nullopt, std::nullopt,
       R"({"version":"0.5.13-rc.1","current_version":"0.5.12","notes":"","date":null})"},
      {"1.0.0+build.3", "", "2025-12-31T23:00:00Z",
       R"({"version":"1.0.0+build.3","current_version":"0.5.12","notes":"","date":"2025-12-31 23:00:00.0 +00:00:00"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    SelfUpdateRelease r = release();
    r.version = c.version;
    r.notes = c.notes;
    r.pub_date = c.pub_date;
    vl::test::serve_self_update(backend_, r);
    auto checked = vl::self_update::check_launcher_update(app_, config());
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_EQ(checked->dump(), c.answer);
  }
  // Checking downloads nothing.
  EXPECT_EQ(backend_.count(vl::test::kSelfUpdateArtifactPath), 0u);
}

TEST_F(SelfUpdate, BadManifestsFailTheCheckWithTheirReason) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* phrase;
  } cases[] = {
      {"not JSON", "<html>", 200, "invalid update manifest: "},
      {"no version", R"({"platforms":{}})", 200, "missing field `version`"},
      {"not semver", R"({"version":"v0.6.0","platforms":{}})", 200, "invalid version \"v0.6.0\""},
      {"bad date",
       R"({"version":"0.6.0","pub_date":"yesterday","platforms":{"linux-x86_64":{"url":"x","signature":"y"}}})", 200,
       "invalid release date \"yesterday\""},
      {"platforms not a map", R"({"version":"0.6.0","platforms":[]})", 200, "expected a map"},
      {"entry without url", R"({"version":"0.6.0","platforms":{"linux-x86_64":{"signature":"y"}}})", 200,
       "missing field `url`"},
      {"entry twice",
       R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"a","signature":"b"},"linux-x86_64":{"url":"c","signature":"d"}}})",
       200, "duplicate field `linux-x86_64`"},
      {"server error", "{}", 503, "HTTP status server error (503"},
      {"not found", "{}", 404, "HTTP status client error (404"},
  };
  const FileState before = state_of(exe_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.script(vl::test::kSelfUpdateManifestPath, Reply::text(c.body, c.status));
    auto checked = vl::self_update::check_launcher_update(app_, config());
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().find(c.phrase), std::string::npos) << checked.error();
    auto applied = vl::self_update::apply_launcher_update(app_, config(), target());
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error(), checked.error());
  }
  expect_untouched(before);
}

TEST_F(SelfUpdate, SignedUpdateReplacesTheLauncherAtomicallyAndRelaunchesIt) {
  for (bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed signature" : "legacy signature");
    std::error_code ec;
    fsys::remove(marker(), ec);
    std::ofstream(exe_, std::ios::binary | std::ios::trunc) << kOldProgram;
    {
      std::lock_guard lk(mu_);
      events_.clear();
      hook_calls_ = 0;
    }
    SelfUpdateRelease r = release();
    r.signature = vl::test::base64(key_.sign(kNewProgram, prehashed));
    Reply pieces;
    pieces.chunk_bytes = 100;
    pieces.chunk_interval = 20ms;
    vl::test::serve_self_update(backend_, r, pieces);

    const FileState before = state_of(exe_);
    // A process that still runs the old file keeps reading the old file.
    const int old_fd = ::open(exe_.c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);
    // A descriptor without close-on-exec, which the new launcher must not inherit.
    ASSERT_EQ(::dup2(old_fd, 57), 57);

    auto applied = vl::self_update::apply_launcher_update(app_, config(), target());
    ::close(57);
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_EQ(app_.exit_code(), std::optional<int>(0));

    const FileState after = state_of(exe_);
    EXPECT_EQ(after.bytes, kNewProgram);
    EXPECT_EQ(after.mode, 0755u);
    EXPECT_NE(after.inode, before.inode) << "replaced by rename, not rewritten in place";
    char buf[64] = {};
    ASSERT_GT(::pread(old_fd, buf, sizeof buf - 1, 0), 0);
    EXPECT_EQ(std::string(buf), kOldProgram);
    ::close(old_fd);

    {
      std::lock_guard lk(mu_);
      EXPECT_EQ(hook_calls_, 1);
      EXPECT_TRUE(hook_saw_new_file_) << "the guard is released after the new file is in place";
      EXPECT_FALSE(hook_saw_marker_) << "and before the new launcher starts";
    }
    ASSERT_TRUE(wait_for_marker()) << "the new launcher did not start";
    const std::string seen = read_all(marker());
    EXPECT_EQ(seen.substr(0, seen.find("pid=")), "--minimized\ntwo words\n");
    const auto pid = seen.substr(seen.find("pid=") + 4, seen.find(' ', seen.find("pid=")) - seen.find("pid=") - 4);
    EXPECT_NE(seen.find("sid=" + pid + "\n"), std::string::npos) << "not in a session of its own: " << seen;
    EXPECT_NE(seen.find("fd57=closed"), std::string::npos) << seen;
    EXPECT_EQ(folder(), (std::set<std::string>{"vantorel-launcher", "vantorel-launcher.marker"}));

    // One progress event per received piece: a running total against the announced length.
    auto ev = events();
    ASSERT_FALSE(ev.empty());
    std::uint64_t last = 0;
    for (const auto& [name, payload] : ev) {
      EXPECT_EQ(name, "launcher-update-progress");
      ASSERT_EQ(payload.size(), 2u);
      EXPECT_EQ(payload.begin().key(), "bytes_downloaded");
      const auto got = payload["bytes_downloaded"].get<std::uint64_t>();
      EXPECT_GT(got, last);
      EXPECT_LE(got - last, 100u);
      last = got;
      EXPECT_EQ(payload["total_bytes"].get<std::uint64_t>(), kNewProgram.size());
    }
    EXPECT_EQ(last, kNewProgram.size());
    EXPECT_GE(ev.size(), 2u);
  }
}

TEST_F(SelfUpdate, UnverifiableUpdatesAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(SelfUpdateRelease&)> prepare;
    const char* phrase;
    bool downloads;
  } cases[] = {
      {"tampered artifact", [](SelfUpdateRelease& r) { r.artifact += "echo injected\n"; },
       "the signature does not match the file", true},
      {"signed with another key",
       [](SelfUpdateRelease& r) { r.signature = MinisignKey::generate().sign_for_manifest(r.artifact); },
       "the signature was made with another key", true},
      {"another key that copies the key id",
       [this](SelfUpdateRelease& r) { r.signature = key_.with_other_secret().sign_for_manifest(r.artifact); },
       "the signature does not match the file", true},
      {"forged trusted comment",
       [this](SelfUpdateRelease& r) {
         std::string sig = key_.sign(r.artifact);
         sig.replace(sig.find("timestamp:"), 10, "timestamp:9");
         r.signature = vl::test::base64(sig);
       },
       "trusted comment does not match its global signature", true},
      {"empty file, signed",
       [this](SelfUpdateRelease& r) {
         r.artifact.clear();
         r.signature = key_.sign_for_manifest("");
       },
       "the file is empty", true},
      {"an older signed build offered as this version",
       [this](SelfUpdateRelease& r) { r.signature = key_.sign_for_manifest(r.artifact, true, "0.5.13"); },
       "refused launcher update 0.6.0: its signature was made for version 0.5.13", false},
      {"a trusted comment naming two versions",
       [this](SelfUpdateRelease& r) {
         r.signature = vl::test::base64(key_.sign(r.artifact, true, "version:0.6.0\tversion:0.5.13"));
       },
       "its signature was made for version 0.5.13", false},
      {"a trusted comment naming no version",
       [this](SelfUpdateRelease& r) {
         r.signature = vl::test::base64(key_.sign(r.artifact, true, "timestamp:1700000000\tfile:vantorel-launcher"));
       },
       "its signature names no version (its trusted comment must hold \"version:0.6.0\")", false},
      {"unsigned", [](SelfUpdateRelease& r) { r.signature.clear(); }, "the update manifest gives no signature", false},
      {"signature is garbage", [](SelfUpdateRelease& r) { r.signature = "bm90IGEgc2lnbmF0dXJl"; },
       "invalid minisign signature", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.clear_requests();
    {
      std::lock_guard lk(mu_);
      events_.clear();
    }
    SelfUpdateRelease r = release();
    c.prepare(r);
    vl::test::serve_self_update(backend_, r);
    const FileState before = state_of(exe_);
    const auto log_from = captured_log().str().size();

    auto applied = vl::self_update::apply_launcher_update(app_, config(), target());
    ASSERT_FALSE(applied.ok());
    EXPECT_NE(applied.error().find(c.phrase), std::string::npos) << applied.error();
    expect_untouched(before);
    EXPECT_EQ(backend_.count(vl::test::kSelfUpdateArtifactPath), c.downloads ? 1u : 0u);

    const std::string log = captured_log().str().substr(log_from);
    const auto failed_at = log.find("apply_launcher_update: install failed: " + applied.error());
    EXPECT_NE(failed_at, std::string::npos) << log;
    if (c.downloads) {
      // The download completes and reports progress before the signature is judged.
      const auto finished_at = log.find("apply_launcher_update: download finished, installing");
      EXPECT_LT(finished_at, failed_at) << log;
      auto ev = events();
      if (!r.artifact.empty()) {
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().second["bytes_downloaded"].get<std::uint64_t>(), r.artifact.size());
      }
    }
  }

  // A newer release without an entry for this platform fails the check itself.
  SelfUpdateRelease other_platforms_only = release();
  other_platforms_only.with_platform_entry = false;
  vl::test::serve_self_update(backend_, other_platforms_only);
  backend_.clear_requests();
  const FileState before = state_of(exe_);
  auto checked = vl::self_update::check_launcher_update(app_, config());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "the update manifest offers version 0.6.0 but has no entry for platform linux-x86_64");
  auto applied = vl::self_update::apply_launcher_update(app_, config(), target());
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), checked.error());
  expect_untouched(before);
  EXPECT_EQ(backend_.count(vl::test::kSelfUpdateArtifactPath), 0u);
}

TEST_F(SelfUpdate, OversizedAndStalledDownloadsFailClearly) {
  const std::string big = kNewProgram + std::string(5000, '#') + "\n";
  UpdaterConfig capped = config();
  capped.max_download_bytes = 1000;
  UpdaterConfig impatient = config();
  impatient.stall_timeout = 1s;

  Reply plain;
  Reply endless;  // chunked, no announced length, never ends
  endless.endless = true;
  endless.chunk_bytes = 512;
  endless.chunk_interval = 5ms;
  Reply stalled;  // the head and a first piece, then nothing for a long time
  stalled.chunk_bytes = 64;
  stalled.chunk_interval = 30s;

  struct Case {
    const char* name;
    const UpdaterConfig& config;
    Reply reply;
    const char* phrase;
  } cases[] = {
      {"announced length over the cap", capped, plain, "the file is larger than the limit of 1000 bytes"},
      {"unannounced body over the cap", capped, endless, "the file is larger than the limit of 1000 bytes"},
      {"server stalls mid-body", impatient, stalled, "no data arrived for 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vl::test::serve_self_update(backend_, release(big), c.reply);
    const FileState before = state_of(exe_);
    auto applied = vl::self_update::apply_launcher_update(app_, c.config, target());
    ASSERT_FALSE(applied.ok());
    EXPECT_NE(applied.error().find(c.phrase), std::string::npos) << applied.error();
    expect_untouched(before);
  }

  // A manifest request that stalls fails the check as well.
  Reply slow_manifest = Reply::json(vl::test::self_update_manifest(backend_, release()));
  slow_manifest.delay = 30s;
  backend_.script(vl::test::kSelfUpdateManifestPath, slow_manifest);
  auto checked = vl::self_update::check_launcher_update(app_, impatient);
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().find("could not fetch the update manifest"), std::string::npos) << checked.error();
  EXPECT_NE(checked.error().find("no data arrived for 1 s"), std::string::npos) << checked.error();
}

TEST_F(SelfUpdate, ASecondApplyWhileOneRunsIsRefused) {
  Reply slow;
  slow.chunk_bytes = 20;
  slow.chunk_interval = 250ms;  // a few seconds for the whole file
  vl::test::serve_self_update(backend_, release(), slow);

  vl::Result<vl::Json> first = vl::fail("not run");
  std::thread runner([&] { first = vl::self_update::apply_launcher_update(app_, config(), target()); });
  ASSERT_TRUE(backend_.wait_for(vl::test::kSelfUpdateArtifactPath, 1, 20s));
  auto second = vl::self_update::apply_launcher_update(app_, config(), target());
  runner.join();

  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "a launcher update is already being applied");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(backend_.count(vl::test::kSelfUpdateArtifactPath), 1u);
  EXPECT_EQ(read_all(exe_), kNewProgram);
  EXPECT_EQ(app_.exit_code(), std::optional<int>(0));
  ASSERT_TRUE(wait_for_marker());
  std::lock_guard lk(mu_);
  EXPECT_EQ(hook_calls_, 1);
}

TEST_F(SelfUpdate, UnannouncedLengthReportsTotalZero) {
  // The dev backend announces every finite body's length, so a small server of this test's own
  // sends the artifact in chunked transfer encoding.
  httplib::Server server;
  server.Get("/artifact", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= kNewProgram.size()) {
        sink.done();
        return true;
      }
      const std::size_t n = std::min<std::size_t>(100, kNewProgram.size() - offset);
      sink.write(kNewProgram.data() + offset, n);
      std::this_thread::sleep_for(20ms);
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { server.listen_after_bind(); });

  auto manifest = vl::test::self_update_manifest(backend_, release());
  manifest["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:" + std::to_string(port) + "/artifact";
  backend_.script(vl::test::kSelfUpdateManifestPath, Reply::json(manifest));
  auto applied = vl::self_update::apply_launcher_update(app_, config(), target());
  server.stop();
  listener.join();

  ASSERT_TRUE(applied.ok()) << applied.error();
  EXPECT_EQ(read_all(exe_), kNewProgram);
  ASSERT_TRUE(wait_for_marker());
  auto ev = events();
  ASSERT_FALSE(ev.empty());
  for (const auto& [name, payload] : ev) {
    EXPECT_EQ(name, "launcher-update-progress");
    EXPECT_EQ(payload["total_bytes"].get<std::uint64_t>(), 0u);
  }
  EXPECT_EQ(ev.back().second["bytes_downloaded"].get<std::uint64_t>(), kNewProgram.size());
}

TEST_F(SelfUpdate, RedirectsAreFollowedOnlyToAllowedAddresses) {
  const SelfUpdateRelease r = release();
  vl::test::serve_self_update(backend_, r);
  auto manifest = vl::test::self_update_manifest(backend_, r);
  manifest["platforms"]["linux-x86_64"]["url"] = backend_.url("/moved/artifact");
  backend_.script("/moved/latest.json", Reply::json(manifest));
  backend_.script("/moved/artifact", Reply::redirect(vl::test::kSelfUpdateArtifactPath, 307));
  backend_.script("/elsewhere", Reply::redirect("ftp://127.0.0.1/launcher", 302));

  UpdaterConfig moved = config();
  moved.endpoint = backend_.url("/old/latest.json");
  backend_.script("/old/latest.json", Reply::redirect(backend_.url("/moved/latest.json"), 301));
  auto updater = vl::self_update::Updater::create(moved, "0.5.12");
  ASSERT_TRUE(updater.ok()) << updater.error();
  auto offered = updater->check();
  ASSERT_TRUE(offered.ok()) << offered.error();
  ASSERT_TRUE(offered->has_value());
  auto bytes = updater->download(**offered, {}, {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, kNewProgram);

  vl::self_update::LauncherUpdate away = **offered;
  away.download_url = backend_.url("/elsewhere");
  auto refused = updater->download(away, {}, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("refused redirect"), std::string::npos) << refused.error();
  EXPECT_EQ(read_all(exe_), kOldProgram);
}

// The command as a page calls it, on the running program with the build's own updater settings.
// A development build carries no updater key: nothing it downloaded could be verified, so it
// refuses before asking anyone anything, and the running program stays as it is.
TEST_F(SelfUpdate, ADevelopmentBuildRefusesToReplaceItselfThroughTheCommand) {
  if (!std::string_view(vl::build::kUpdaterPubkey).empty()) GTEST_SKIP() << "this build has an updater key";
  const auto running = vl::self_update::running_launcher();
  ASSERT_TRUE(running.ok()) << running.error();
  const FileState before = state_of(running->executable);
  auto applied = vl::test::dispatch(app_, "apply_launcher_update");
  ASSERT_FALSE(applied.ok());
  EXPECT_NE(applied.error().find("public key"), std::string::npos) << applied.error();
  const FileState after = state_of(running->executable);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_TRUE(after.bytes == before.bytes);
  EXPECT_FALSE(app_.exit_code().has_value());
  EXPECT_TRUE(events().empty());
  std::lock_guard lk(mu_);
  EXPECT_EQ(hook_calls_, 0);
}
