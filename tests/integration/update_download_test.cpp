// The archive download against a loopback archive server: fresh, resumed, refused ranges,
// broken connections, wrong hashes, refused names and addresses, and a killed launcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "capped_child.h"
#include "desktop/headless.h"
#include "install/paths.h"
#include "support/archive_server.h"
#include "support/launcher_app.h"
#include "support/release_backend.h"
#include "support/settings_env.h"
#include "update/download.h"
#include "util/sha256.h"

using namespace vl;
using test::ArchiveServer;
using test::LogCapture;
using update::Manifest;
using update::UpdateError;
using update::UpdatePhase;

namespace {
constexpr const char* kPath = "/builds/game-1.2.zip";

struct Report {
  std::uint64_t done, total;
  UpdatePhase phase;
  bool operator==(const Report&) const = default;
};

struct DownloadFixture : ::testing::Test {
  test::TempHome home;
  ArchiveServer cdn;
  std::string bytes = test::archive_bytes(300'000);
  std::filesystem::path archive = home.root() / "downloads" / "prod" / "game-1.2.zip";
  std::filesystem::path partial = update::partial_path(archive);
  std::mutex mu;
  std::vector<Report> reports;

  void SetUp() override { cdn.serve(kPath, bytes); }

  Manifest manifest(std::string url_path = kPath) const {
    test::ReleaseSpec spec;
    spec.url = cdn.url(url_path) + "?sig=secret-signature";
    spec.bytes = bytes;
    auto m = json::decode<Manifest>(test::manifest_json(spec).dump());
    EXPECT_TRUE(m.ok());
    return *m;
  }
  update::ProgressFn progress() {
    return [this](std::uint64_t d, std::uint64_t t, UpdatePhase p) {
      std::lock_guard lk(mu);
      reports.push_back({d, t, p});
    };
  }
  update::UpdateResult<void> run(const Manifest& m) {
    reports.clear();
    return update::download_and_verify(archive, m, progress());
  }
  update::UpdateResult<void> run() { return run(manifest()); }
  void write_partial(std::string_view content) {
    std::filesystem::create_directories(partial.parent_path());
    test::spit(partial, std::string(content));
  }
  std::vector<std::optional<std::string>> ranges() const {
    std::vector<std::optional<std::string>> out;
    for (const auto& h : cdn.hits()) out.push_back(h.range);
    return out;
  }
  // Runs the download in a child process and kills it without warning once the partial file
  // holds at least at_least bytes (or after a minute). Answers the partial file's size then.
  std::uintmax_t kill_download_when_partial_holds(const Manifest& m, std::uintmax_t at_least) {
    test::wait_for_parked_threads();
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child < 0) return 0;
    if (child == 0) {
      auto r = update::download_and_verify(archive, m, {});
      ::_exit(r.ok() ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(partial, ec);
      if (!ec && size >= at_least) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";
    std::error_code ec;
    return std::filesystem::file_size(partial, ec);
  }
  // The reports are whole: a start, download reports that never go back, then end and verify.
  void expect_report_shape(std::uint64_t first, std::uint64_t total) {
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (Report{first, total, UpdatePhase::Download}));
    EXPECT_EQ(reports[reports.size() - 2], (Report{bytes.size(), total, UpdatePhase::Download}));
    EXPECT_EQ(reports.back(), (Report{bytes.size(), total, UpdatePhase::Verify}));
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
      EXPECT_EQ(reports[i].phase, UpdatePhase::Download);
      EXPECT_GE(reports[i].done, reports[i - 1].done);
    }
  }
};
}  // namespace

TEST_F(DownloadFixture, ResumeCases) {
  struct Case {
    const char* name;
    std::optional<std::string> partial;  // left by an earlier run
    ArchiveServer::Behaviour behaviour;
    std::vector<std::optional<std::string>> ranges;  // Range headers sent, one per request
    std::uint64_t first_report;
  };
  ArchiveServer::Behaviour ignore_range;
  ignore_range.honour_range = false;
  ArchiveServer::Behaviour no_content_range;
  no_content_range.omit_content_range = true;
  ArchiveServer::Behaviour no_length;
  no_length.omit_content_length = true;
  const Case cases[] = {
      {"no partial", std::nullopt, {}, {std::nullopt}, 0},
      {"empty partial counts as none", std::string(), {}, {std::nullopt}, 0},
      {"partial of 1000 bytes resumes", bytes.substr(0, 1000), {}, {"bytes=1000-"}, 1000},
      {"200 to the range empties the partial", bytes.substr(0, 1000), ignore_range, {"bytes=1000-"}, 0},
      {"a wrong partial is caught by the hash and fetched again",
       std::string(1000, 'x'),
       {},
       {"bytes=1000-", std::nullopt},
       0},
      {"206 without Content-Range", bytes.substr(0, 5000), no_content_range, {"bytes=5000-"}, 5000},
      {"fresh 200 without Content-Length", std::nullopt, no_length, {std::nullopt}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(archive.parent_path());
    cdn.clear_hits();
    cdn.set_behaviour(kPath, c.behaviour);
    if (c.partial) write_partial(*c.partial);
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(test::slurp(archive), bytes);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(ranges(), c.ranges);
    if (c.ranges.size() == 1) expect_report_shape(c.first_report, bytes.size());
  }
}

TEST_F(DownloadFixture, CompletePartialAnswered416IsVerifiedNotRefetched) {
  write_partial(bytes);
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(cdn.hits().size(), 1u);
  EXPECT_EQ(cdn.hits()[0].status, 416);
  EXPECT_EQ(cdn.hits()[0].range, "bytes=" + std::to_string(bytes.size()) + "-");
  EXPECT_EQ(test::slurp(archive), bytes);
  EXPECT_FALSE(std::filesystem::exists(partial));
  expect_report_shape(bytes.size(), bytes.size());

  // A partial that is longer than the archive is answered 416 too: its hash is wrong, so it is
  // dropped and the archive fetched from the start.
  std::filesystem::remove(archive);
  cdn.clear_hits();
  write_partial(bytes + "trailing junk");
  auto longer = run();
  ASSERT_TRUE(longer.ok()) << longer.error().text();
  EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{"bytes=" + std::to_string(bytes.size() + 13) + "-",
                                                               std::nullopt}));
  EXPECT_EQ(test::slurp(archive), bytes);
}

TEST_F(DownloadFixture, MisplacedContentRangeIsNotAppendedButStartedAgain) {
  ArchiveServer::Behaviour misplaced;
  misplaced.misplaced_start = 500;  // asked for 1000-, the server sends from 500
  cdn.set_behaviour(kPath, misplaced);
  write_partial(bytes.substr(0, 1000));
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{"bytes=1000-", std::nullopt}));
  EXPECT_EQ(test::slurp(archive), bytes);
  expect_report_shape(0, bytes.size());
}

TEST_F(DownloadFixture, DroppedConnectionKeepsExactlyTheBytesAndTheNextRunResumes) {
  ArchiveServer::Behaviour drop;
  drop.drop_after_bytes = 123'457;
  cdn.set_behaviour(kPath, drop);
  auto first = run();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().kind, UpdateError::Kind::Http) << first.error().text();
  EXPECT_EQ(first.error().text().find("secret-signature"), std::string::npos) << first.error().text();
  ASSERT_TRUE(std::filesystem::exists(partial));
  EXPECT_EQ(std::filesystem::file_size(partial), 123'457u);
  EXPECT_EQ(test::slurp(partial), bytes.substr(0, 123'457));
  EXPECT_FALSE(std::filesystem::exists(archive));

  cdn.set_behaviour(kPath, {});
  auto second = run();
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{std::nullopt, "bytes=123457-"}));
  EXPECT_EQ(test::slurp(archive), bytes);
  expect_report_shape(123'457, bytes.size());
}

TEST_F(DownloadFixture, WrongHashTwiceLeavesNothingBehindAndKeepsTheOldArchive) {
  auto& logs = LogCapture::get();
  std::filesystem::create_directories(archive.parent_path());
  test::spit(archive, "archive of an earlier run");
  Manifest m = manifest();
  m.sha256 = std::string(64, '0');
  logs.clear();
  auto r = run(m);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "download hash mismatch: expected " + std::string(64, '0') + ", got " + vl::sha256_hex(bytes));
  EXPECT_EQ(cdn.count(kPath), 2u);
  EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(test::slurp(archive), "archive of an earlier run");
  // The second attempt repeats the reports from 0.
  std::size_t starts = 0;
  for (const auto& rep : reports) starts += rep == Report{0, bytes.size(), UpdatePhase::Download};
  EXPECT_EQ(starts, 2u);
  std::size_t retry_logs = 0;
  for (const auto& rec : logs.records()) {
    retry_logs += rec.message.rfind("download_and_verify: hash mismatch (expected ", 0) == 0;
    // Signed addresses never reach the log.
    EXPECT_EQ(rec.message.find("secret-signature"), std::string::npos) << rec.message;
  }
  EXPECT_EQ(retry_logs, 1u);
}

TEST_F(DownloadFixture, HashComparisonIgnoresCaseButNotSpaces) {
  // An archive of an earlier run under the final name is replaced by the verified one.
  std::filesystem::create_directories(archive.parent_path());
  test::spit(archive, "archive of an earlier run");
  Manifest upper = manifest();
  for (auto& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(run(upper).ok());
  EXPECT_EQ(test::slurp(archive), bytes);

  Manifest spaced = manifest();
  spaced.sha256 += " ";
  auto r = run(spaced);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, UpdateError::Kind::HashMismatch);
}

TEST_F(DownloadFixture, RefusedStatusKeepsThePartial) {
  write_partial(bytes.substr(0, 1000));
  ArchiveServer::Behaviour broken;
  broken.status = 500;
  cdn.set_behaviour(kPath, broken);
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "manifest fetch returned unexpected status 500");
  EXPECT_EQ(cdn.count(kPath), 1u);  // only a hash mismatch is tried again
  EXPECT_EQ(test::slurp(partial), bytes.substr(0, 1000));

  auto missing = run(manifest("/builds/other.zip"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "manifest fetch returned unexpected status 404");
}

TEST_F(DownloadFixture, RefusedNamesAndAddressesMakeNoRequestAndCreateNothing) {
  test::LauncherApp app;
  const auto folder = install::download_dir(Branch::Prod);
  // The launcher's own files in the download folder count as refused names too: the branch's
  // run lock and any partial download.
  for (const std::string& name :
       std::vector<std::string>{"../evil.zip", "sub/a.zip", "sub\\a.zip", "C:a.zip", "..", ".",
                                std::string("a\0b.zip", 7), ".install.lock", "game-1.2.zip.partial", ".partial"}) {
    Manifest m = manifest();
    m.filename = name;
    auto r = update::download_archive(app, Branch::Prod, m);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().step, update::DownloadFailure::Step::FileName);
    EXPECT_EQ(r.error().text().rfind("destination has no parent / file_name: ", 0), 0u);
  }
  for (const std::string& url :
       std::vector<std::string>{"file:///etc/passwd", "ftp://127.0.0.1/a.zip", "gopher://h/a.zip", "/relative/a.zip"}) {
    Manifest m = manifest();
    m.url = url;
    m.filename = "a.zip";
    auto r = update::download_archive(app, Branch::Prod, m);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().error.kind, UpdateError::Kind::UrlBuild) << r.error().text();
    EXPECT_FALSE(std::filesystem::exists(folder / "a.zip.partial"));
  }
  // A digest no SHA-256 can equal would be found only after two whole downloads.
  const std::string good = manifest().sha256;
  for (const auto& [digest, shown] :
       std::vector<std::pair<std::string, std::string>>{{good.substr(1), good.substr(1)},
                                                        {good + " ", good + " "},
                                                        {"g" + good.substr(1), "g" + good.substr(1)},
                                                        {"", ""},
                                                        {good.substr(0, 63) + "\n", good.substr(0, 63) + "\\x0a"}}) {
    Manifest m = manifest();
    m.sha256 = digest;
    auto r = update::download_archive(app, Branch::Prod, m);
    ASSERT_FALSE(r.ok()) << digest;
    EXPECT_EQ(r.error().step, update::DownloadFailure::Step::Digest);
    EXPECT_EQ(r.error().text(), "invalid manifest sha256 (not 64 hexadecimal characters): \"" + shown + "\"");
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "game-1.2.zip.partial"));
  EXPECT_EQ(cdn.hits().size(), 0u);
}

// A partial file that is a link (to a file outside the download folder, or to nothing) or a
// file with a second name is removed and never written through: neither the range an
// honouring server answers, nor a whole 200 answer, nor a new file lands where it points.
TEST_F(DownloadFixture, APartialThatIsALinkIsRemovedAndNeverWrittenThrough) {
  ArchiveServer::Behaviour ignore_range;
  ignore_range.honour_range = false;
  struct Case {
    const char* label;
    std::optional<std::string> outside;  // the file the link names, none: nothing there
    bool hard = false;                   // a hard link instead of a symbolic one
    ArchiveServer::Behaviour behaviour;
  } cases[] = {
      {"link to a file outside, range honoured", bytes.substr(0, 1000), false, {}},
      {"link to a file outside, answered 200", bytes.substr(0, 1000), false, ignore_range},
      {"link to nothing", std::nullopt, false, {}},
      {"hard link to a file outside", bytes.substr(0, 1000), true, {}},
  };
  const auto outside = home.root() / "elsewhere" / "precious.bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(archive.parent_path());
    std::filesystem::remove_all(outside.parent_path());
    std::filesystem::create_directories(archive.parent_path());
    std::filesystem::create_directories(outside.parent_path());
    if (c.outside) test::spit(outside, *c.outside);
    if (c.hard) {
      std::filesystem::create_hard_link(outside, partial);
    } else {
      std::filesystem::create_symlink(outside, partial);
    }
    cdn.clear_hits();
    cdn.set_behaviour(kPath, c.behaviour);
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{std::nullopt})) << "started afresh";
    EXPECT_EQ(test::slurp(archive), bytes);
    EXPECT_FALSE(std::filesystem::is_symlink(archive));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(partial)));
    if (c.outside) {
      EXPECT_EQ(test::slurp(outside), *c.outside) << "the file outside is untouched";
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside))) << "nothing was created there";
    }
  }
}

// A link under the archive's own name, even to a copy of the release, is not taken as the kept
// archive: the download replaces the link with a file of its own and leaves the target alone.
TEST_F(DownloadFixture, ALinkUnderTheArchivesNameIsReplacedNotFollowed) {
  const auto outside = home.root() / "elsewhere" / "release.zip";
  test::spit(outside, bytes);
  std::filesystem::create_directories(archive.parent_path());
  std::filesystem::create_symlink(outside, archive);
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(cdn.count(kPath), 1u);
  EXPECT_FALSE(std::filesystem::is_symlink(archive));
  EXPECT_EQ(test::slurp(archive), bytes);
  EXPECT_EQ(test::slurp(outside), bytes);
}

// A body that runs past the manifest's size and is not the archive answers its size, after the
// one retry a wrong archive gets, whether or not its head announced the length.
TEST_F(DownloadFixture, ALongerBodyThatIsNotTheArchiveAnswersTheSize) {
  ArchiveServer::Behaviour no_length;
  no_length.omit_content_length = true;
  for (const auto& [label, behaviour] :
       std::vector<std::pair<const char*, ArchiveServer::Behaviour>>{{"announced", {}}, {"unannounced", no_length}}) {
    SCOPED_TRACE(label);
    std::filesystem::remove_all(archive.parent_path());
    cdn.clear_hits();
    cdn.serve(kPath, test::archive_bytes(bytes.size() + 4096, 9), behaviour);
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "download size mismatch: the manifest says 300000 bytes, the server sent more");
    EXPECT_EQ(cdn.count(kPath), 2u);
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(archive));
  }
}

TEST_F(DownloadFixture, DownloadArchiveEmitsProgressEventsIntoTheBranchFolder) {
  test::LauncherApp app;
  std::vector<vl::Json> events;
  app.set_event_sink([&](std::string_view label, std::string_view event, const vl::Json& payload) {
    std::lock_guard lk(mu);
    EXPECT_EQ(label, "");  // to every window
    EXPECT_EQ(event, "update-progress");
    events.push_back(payload);
  });
  auto r = update::download_archive(app, Branch::PublicTest, manifest());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, install::download_dir(Branch::PublicTest) / "game-1.2.zip");
  EXPECT_EQ(test::slurp(*r), bytes);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(json::write_compact(events.front()), R"({"bytes_downloaded":0,"total_bytes":300000,"phase":"download"})");
  EXPECT_EQ(json::write_compact(events.back()), R"({"bytes_downloaded":300000,"total_bytes":300000,"phase":"verify"})");
}

TEST_F(DownloadFixture, ProgressDuringASlowTransferIsThrottled) {
  ArchiveServer::Behaviour slow;
  slow.chunk_bytes = 10'000;
  slow.chunk_interval = std::chrono::milliseconds(20);  // 30 pieces over about 0.6 s
  cdn.set_behaviour(kPath, slow);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run().ok());
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::size_t during = 0;
  for (const auto& rep : reports) during += rep.phase == UpdatePhase::Download;
  // One at the start, one at the end, and at most one per 200 ms in between.
  EXPECT_LE(during, 2u + static_cast<std::size_t>(elapsed_ms / 200) + 1);
  EXPECT_LT(during, 30u);
}

TEST_F(DownloadFixture, KilledMidDownloadResumesOnTheNextRun) {
  bytes = test::archive_bytes(4 << 20, 7);
  cdn.serve(kPath, bytes);
  ArchiveServer::Behaviour slow;
  slow.chunk_bytes = 64 << 10;
  slow.chunk_interval = std::chrono::milliseconds(40);  // about 2.6 s for the whole archive
  cdn.set_behaviour(kPath, slow);
  const Manifest m = manifest();

  const auto kept = kill_download_when_partial_holds(m, 256u << 10);
  ASSERT_FALSE(HasFailure());
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, bytes.size());
  EXPECT_EQ(test::slurp(partial), bytes.substr(0, kept));
  EXPECT_FALSE(std::filesystem::exists(archive));

  cdn.set_behaviour(kPath, {});
  cdn.clear_hits();
  auto r = run(m);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(cdn.hits().size(), 1u);
  EXPECT_EQ(cdn.hits()[0].range, "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(cdn.hits()[0].status, 206);
  EXPECT_EQ(test::slurp(archive), bytes);
  EXPECT_EQ(reports.front(), (Report{kept, bytes.size(), UpdatePhase::Download}));
}

// The bytes that came before the server stalls reach the partial file while the transfer waits
// for more, though they are fewer than the writer takes at a time on a fast link, so a launcher
// killed in the stall keeps them.
TEST_F(DownloadFixture, BytesBeforeAStallReachThePartialFile) {
  bytes = test::archive_bytes(1 << 20, 11);
  cdn.serve(kPath, bytes);
  ArchiveServer::Behaviour stall;
  // Not a whole number of the download's 32 KiB blocks: the last 8 KiB sit in a block that is
  // only partly filled when the server stalls.
  stall.chunk_bytes = 40 << 10;
  stall.chunk_interval = std::chrono::minutes(10);  // the second piece does not come during the test
  cdn.set_behaviour(kPath, stall);

  const auto kept = kill_download_when_partial_holds(manifest(), stall.chunk_bytes);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(kept, stall.chunk_bytes);
  EXPECT_TRUE(test::slurp(partial) == bytes.substr(0, stall.chunk_bytes));
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(DownloadFixture, TimeLimitEndsTheTransferAndKeepsWhatArrived) {
  ArchiveServer::Behaviour slow;
  slow.chunk_bytes = 10'000;
  slow.chunk_interval = std::chrono::milliseconds(100);  // 3 s for the whole archive
  cdn.set_behaviour(kPath, slow);
  update::DownloadOptions opts;
  opts.total_timeout = std::chrono::milliseconds(700);
  auto r = update::download_and_verify(archive, manifest(), {}, opts);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, UpdateError::Kind::Http);
  EXPECT_NE(r.error().text().find("timed out"), std::string::npos) << r.error().text();
  const auto kept = std::filesystem::file_size(partial);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(test::slurp(partial), bytes.substr(0, kept));
}

// Whichever piece of a large download the body breaks off in, the partial file holds exactly
// the bytes that arrived, and the next run asks for the rest right after them.
TEST_F(DownloadFixture, BrokenOffLargeBodyKeepsExactlyWhatArrived) {
  bytes = test::archive_bytes(20 << 20, 3);
  cdn.serve(kPath, bytes);
  const Manifest m = manifest();
  for (const std::uint64_t cut : {std::uint64_t{1} << 20, (std::uint64_t{17} << 20) + 3}) {
    SCOPED_TRACE(cut);
    std::filesystem::remove(archive);
    std::filesystem::remove(partial);
    ArchiveServer::Behaviour drop;
    drop.drop_after_bytes = cut;
    cdn.set_behaviour(kPath, drop);
    auto first = run(m);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, UpdateError::Kind::Http) << first.error().text();
    ASSERT_EQ(std::filesystem::file_size(partial), cut);
    EXPECT_TRUE(test::slurp(partial) == bytes.substr(0, cut));

    cdn.set_behaviour(kPath, {});
    cdn.clear_hits();
    auto second = run(m);
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_EQ(ranges(), (std::vector<std::optional<std::string>>{"bytes=" + std::to_string(cut) + "-"}));
    EXPECT_TRUE(test::slurp(archive) == bytes);
  }
}

// A write that fails in the middle of the body (here at the file size limit) fails the
// download with the system's text, keeps what was written, and leaves no archive, whether it
// fails at once or after more has arrived than is held on its way to the disk.
TEST_F(DownloadFixture, WriteFailureMidBodyFailsTheDownload) {
  bytes = test::archive_bytes(24 << 20, 5);
  cdn.serve(kPath, bytes);
  const Manifest m = manifest();
  for (const rlim_t limit : {rlim_t{300'000}, rlim_t{(18 << 20) + 5}}) {
    SCOPED_TRACE(limit);
    std::filesystem::remove(partial);
    auto child = test::run_in_capped_child(
        [&](const std::function<void()>&) {
          ::signal(SIGXFSZ, SIG_IGN);
          const rlimit cap{limit, limit};
          if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) return std::string("setrlimit failed");
          auto r = update::download_and_verify(archive, m, {});
          return r.ok() ? std::string("downloaded") : r.error().text();
        },
        0);
    ASSERT_TRUE(child.reported) << "status " << child.wait_status;
    EXPECT_EQ(child.answer,
              "I/O error: " + std::string(std::strerror(EFBIG)) + " (os error " + std::to_string(EFBIG) + ")");
    ASSERT_EQ(std::filesystem::file_size(partial), limit);
    EXPECT_TRUE(test::slurp(partial) == bytes.substr(0, limit));
    EXPECT_FALSE(std::filesystem::exists(archive));
  }
}

// The manifest's size ends the transfer: a body that runs on (padded, or endless) is cut
// there, and the hash decides.
TEST_F(DownloadFixture, BodyLongerThanTheManifestSaysStopsAtItsSize) {
  cdn.serve(kPath, bytes + std::string(4 << 20, 'x'));
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(test::slurp(archive), bytes);
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(reports.back(), (Report{bytes.size(), bytes.size() + (4 << 20), UpdatePhase::Verify}));
}

// An archive kept under its final name (its extraction failed) is the release when size and
// hash match: no request is made. Anything else under that name is downloaded anew.
TEST_F(DownloadFixture, KeptArchiveIsReusedOnlyWhenSizeAndHashMatch) {
  std::string same_size = bytes;
  same_size[same_size.size() / 2] ^= 1;
  struct Case {
    const char* label;
    std::string kept;
    std::size_t requests;
  } cases[] = {{"the release itself", bytes, 0},
               {"same size, other bytes", same_size, 1},
               {"an older, shorter release", bytes.substr(1000), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cdn.clear_hits();
    std::filesystem::create_directories(archive.parent_path());
    test::spit(archive, c.kept);
    // Beside the whole release a partial file is of no use; it goes.
    if (c.requests == 0) write_partial("left by an interrupted run");
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(cdn.count(kPath), c.requests);
    EXPECT_EQ(test::slurp(archive), bytes);
    EXPECT_FALSE(std::filesystem::exists(partial));
  }
}

TEST(Sha256File, HashesAFileInBlocks) {
  test::TempHome home;
  const std::string data = test::archive_bytes((3 << 20) + 17, 3);
  test::spit(home.root() / "f", data);
  auto h = update::sha256_file(home.root() / "f");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, vl::sha256_hex(data));
  auto missing = update::sha256_file(home.root() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}
