/*
 * Checks the parts of the launcher's self-update that can be tried without a server: the release
 * date text, the updater's settings and its refusals, the registration of the commands and the
 * replacement of the executable. Updater::create judges the endpoint and the public key first; the
 * artifact's address is judged later, when download is called. The tests share no state, and the
 * two that touch the disk each use a folder of their own, named with the process id and removed
 * before and after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "build_config.h"
#include "commands/dispatch.h"
#include "minisign_signer.h"
#include "self_update/commands.h"
#include "self_update/self_update.h"
#include "shell/command_list.h"

using namespace vl::self_update;

TEST(SelfUpdateDate, TextIsDateTimeAndOffsetAsTheUpdaterWritesIt) {
  struct Case {
    const char* rfc3339;
    const char* text;
  } cases[] = {
      {"2025-03-01T12:00:00Z", "2025-03-01 12:00:00.0 +00:00:00"},
      {"2025-03-01T09:05:07.250+02:00", "2025-03-01 9:05:07.25 +02:00:00"},
      {"2025-03-01t00:00:00.000000001z", "2025-03-01 0:00:00.000000001 +00:00:00"},
      {"2024-02-29T23:59:59.123456789123-09:30", "2024-02-29 23:59:59.123456789 -09:30:00"},
      {"2025-12-31T10:00:00-00:00", "2025-12-31 10:00:00.0 +00:00:00"},
      {"0001-01-01T01:01:01.5+23:59", "0001-01-01 1:01:01.5 +23:59:00"},
  };
  for (const auto& c : cases) {
    auto r = release_date_text(c.rfc3339);
    ASSERT_TRUE(r.ok()) << c.rfc3339 << ": " << r.error();
    EXPECT_EQ(*r, c.text) << c.rfc3339;
  }
  // February 29 fails here for 2025 but passes above for 2024, a leap year. Second 60 is refused,
  // a fraction needs a digit after its point, an offset hour needs two digits, and a space in
  // place of the T is not accepted.
  for (const char* bad :
       {"", "2025-03-01", "2025-03-01T12:00:00", "2025-02-29T12:00:00Z", "2025-13-01T12:00:00Z", "2025-03-01T24:00:00Z",
        "2025-03-01T12:60:00Z", "2025-03-01T12:00:60Z", "2025-03-01T12:00:00.Z", "2025-03-01T12:00:00+2:00",
        "2025-03-01T12:00:00+24:00", "2025-03-01T12:00:00Zx", "2025-03-01 12:00:00Z", "March 1, 2025"}) {
    auto r = release_date_text(bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
}

TEST(SelfUpdateConfig, ConfiguredUpdaterUsesTheBuildSettingsOverHttps) {
  UpdaterConfig c = configured_updater();
  EXPECT_FALSE(c.allow_insecure_transport);
  EXPECT_EQ(c.pubkey, vl::build::kUpdaterPubkey);
  // A build may leave the endpoint setting empty, in which case the address is made from the
  // download host. The test has to hold for either kind of build.
  if (std::string(vl::build::kUpdaterEndpoint).empty()) {
    EXPECT_EQ(c.endpoint, std::string("https://") + vl::build::kDownloadHost + "/launcher-releases/latest.json");
  } else {
    EXPECT_EQ(c.endpoint, vl::build::kUpdaterEndpoint);
  }
  EXPECT_EQ(c.max_download_bytes, 512ull * 1024 * 1024);
  EXPECT_GT(c.stall_timeout.count(), 0);

  const auto key = vl::test::MinisignKey::generate();
  // Plain http only with the test override; other schemes never.
  UpdaterConfig plain{"http://127.0.0.1:1/latest.json", key.public_key_setting()};
  auto refused = Updater::create(plain, "0.5.12");
  // The override was not set above, so this also shows that it is off by default.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the updater endpoint must be an https address");
  plain.allow_insecure_transport = true;
  EXPECT_TRUE(Updater::create(plain, "0.5.12").ok());
  // The override is still on here: it admits plain http and no further scheme.
  plain.endpoint = "file:///tmp/latest.json";
  EXPECT_FALSE(Updater::create(plain, "0.5.12").ok());

  // The artifact's address obeys the same rule, before any request is made.
  UpdaterConfig secure{"https://example.invalid/latest.json", key.public_key_setting()};
  auto updater = Updater::create(secure, "0.5.12");
  ASSERT_TRUE(updater.ok()) << updater.error();
  // Built by hand instead of coming from a manifest. Its signature is a properly made one, so the
  // plain http address is what the refusal must be about.
  LauncherUpdate u{"0.6.0", "0.5.12", "", std::nullopt, "http://127.0.0.1:1/launcher", key.sign_for_manifest("x")};
  int chunks = 0;
  auto got = updater->download(u, [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "refused launcher update download: the address must be an https address");
  // The progress callback must not have run, as no data may arrive before the address is accepted.
  EXPECT_EQ(chunks, 0);

  // Without a usable public key there is no updater: nothing could be verified.
  for (const char* bad_key : {"", "bm90IGEga2V5", "RWQ"}) {
    // The endpoint is acceptable here, so the refusal has to come from the key, which the error
    // text confirms.
    UpdaterConfig no_key{"https://example.invalid/latest.json", bad_key};
    auto r = Updater::create(no_key, "0.5.12");
    ASSERT_FALSE(r.ok()) << bad_key;
    EXPECT_NE(r.error().find("public key"), std::string::npos) << r.error();
  }
}

// Looks in two places: a fresh table filled by register_commands, and the list the shell builds. A
// command that was registered but did not reach the shell's list would fail here.
TEST(SelfUpdateCommands, BothCommandsAreRegisteredAsTasks) {
  vl::CommandTable t;
  vl::self_update::register_commands(t);
  for (const char* name : {"check_launcher_update", "apply_launcher_update"}) {
    const vl::Command* c = t.find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->runs, vl::Runs::Task) << name;
    EXPECT_NE(vl::shell::launcher_commands().find(name), nullptr) << name;
  }
}

TEST(SelfUpdateInstall, AFailedInstallLeavesNothingBehind) {
  const auto dir = std::filesystem::temp_directory_path() / ("vl-install-fail-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // A file cannot be renamed over a folder, so the install gets as far as its last step and fails
  // there, when the temporary file already exists.
  std::filesystem::create_directories(dir / "launcher");  // a folder where the file should be
  auto r = install_executable(dir / "launcher", "new bytes");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("rename"), std::string::npos) << r.error();
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  // The one entry is the launcher folder itself; a second one would be the temporary file.
  EXPECT_EQ(entries, 1u) << "the temporary file was left behind";
  // Fails because the parent folder does not exist, and the install must not create it.
  auto missing = install_executable(dir / "no-such-folder" / "launcher", "new bytes");
  EXPECT_FALSE(missing.ok());
  std::filesystem::remove_all(dir);
}

// Linux adds " (deleted)" to the target of /proc/self/exe once the running file has been unlinked
// or replaced. A restart has to use the path without it.
TEST(SelfUpdateInstall, TheRunningPathLosesTheMarkOfAReplacedExecutable) {
  const auto dir = std::filesystem::temp_directory_path() / ("vl-deleted-mark-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Must exist before the loop, since the answer depends on what is on disk. The temporary stream
  // closes at the end of this statement.
  std::ofstream(dir / "named (deleted)") << "a file that really has the name";
  struct Case {
    std::filesystem::path link_text;  // what /proc/self/exe would read
    std::filesystem::path expected;
  };
  // The last row would become an empty path if the mark were removed, so it stays as it is.
  const Case cases[] = {
      {dir / "vantorel-launcher (deleted)", dir / "vantorel-launcher"},  // replaced in place
      {dir / "vantorel-launcher", dir / "vantorel-launcher"},
      {dir / "named (deleted)", dir / "named (deleted)"},  // exists under that name: kept
      {" (deleted)", " (deleted)"},                        // nothing left to name
  };
  for (const auto& c : cases) EXPECT_EQ(without_deleted_mark(c.link_text), c.expected) << c.link_text;
  std::filesystem::remove_all(dir);
}
