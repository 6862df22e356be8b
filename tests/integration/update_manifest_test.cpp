// The release-manifest check and check_for_update against the dev backend on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "commands/table.h"
#include "desktop/headless.h"
#include "install/paths.h"
#include "install/state.h"
#include "settings/settings.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/release_backend.h"
#include "support/settings_env.h"
#include "update/manifest.h"
#include "update/status.h"

using namespace vl;
using test::DevBackend;
using test::kManifestPath;
using test::LogCapture;
using test::LogRecord;
using test::Reply;
using update::UpdateError;

namespace {
// Target named in each LogRecord the log assertions count; target, level and full text are all
// spelled out there, so rewording a log line in the update code means changing the test as well.
constexpr const char* kUpdateTarget = "vantorel_launcher_lib::update";

// Member order matters: `releases` and `base` both use `api` in their initialisers, so `api` has
// to be declared first. Destruction runs in reverse, so the environment override ends while the
// backend it points to still exists.
struct ManifestFixture : ::testing::Test {
  test::TempHome home;
  DevBackend api;
  test::ReleaseRoutes releases{api};
  test::ScopedEnv base{"VANTOREL_LAUNCHER_API_BASE", api.base_url()};

  // Builds the manifest body a test serves. Passing nullopt for `branch` gives the form without a
  // branch key, which prod accepts and test refuses. The default version is the "1.2.0" that the
  // expected strings rely on. These tests only check manifests, so the archive URL is never
  // fetched.
  static nlohmann::json release(std::optional<std::string> branch, std::string version = "1.2.0") {
    test::ReleaseSpec spec;
    spec.version = std::move(version);
    spec.url = "http://127.0.0.1:1/builds/game.zip";
    spec.bytes = "archive";
    spec.branch = std::move(branch);
    return test::manifest_json(spec);
  }
  static std::optional<std::string> token(Branch b) { return branch_access_token(b); }
};

// Flattens the three outcomes of a check into one comparable string: a failure becomes "error: "
// plus its text, a success holding no manifest becomes "none", and a manifest becomes for example
// "manifest 1.2.0".
std::string describe(const update::UpdateResult<std::optional<update::Manifest>>& r) {
  if (!r) return "error: " + r.error().text();
  return *r ? "manifest " + (*r)->version : std::string("none");
}
}  // namespace

// Pins how each server reply maps to an outcome and whether it is retried. The same status can
// differ by branch: 503 on test is a final "branch not configured" after one request, while on
// prod it is asked for twice and then reported as an unexpected status.
TEST_F(ManifestFixture, StatusTableWithRequestCounts) {
  struct Case {
    const char* name;
    Branch branch;
    std::vector<Reply> replies;  // queued in order; empty = the release route answers
    // Compared as a prefix of the described result, so an error may carry further detail, such as
    // the JSON decoder's own message, without failing the case.
    std::string want;
    // Tells a retried reply from a final one: 2 for a 500, or a 503 on prod, and 1 for 401, 403,
    // 404 and bodies that fail decoding or validation.
    std::size_t requests;
  };
  const Case cases[] = {
      {"prod, no branch key", Branch::Prod, {Reply::json(release(std::nullopt))}, "manifest 1.2.0", 1},
      {"prod, branch key", Branch::Prod, {Reply::json(release("prod"))}, "manifest 1.2.0", 1},
      {"404 on prod", Branch::Prod, {Reply::json({}, 404)}, "none", 1},
      {"404 on test with token", Branch::Test, {Reply::json({}, 404)}, "none", 1},
      {"401 with token", Branch::Dev, {Reply::json({}, 401)}, "error: branch token rejected: server returned 401", 1},
      {"401 without token",
       Branch::Prod,
       {Reply::json({}, 401)},
       "error: manifest fetch returned unexpected status 401",
       1},
      {"503 with token", Branch::Test, {Reply::json({}, 503)}, "error: branch not configured on the server", 1},
      {"503 on prod twice",
       Branch::Prod,
       {Reply::json({}, 503), Reply::json({}, 503)},
       "error: manifest fetch returned unexpected status 503",
       2},
      {"500 then a release",
       Branch::PublicTest,
       {Reply::json({}, 500), Reply::json(release("public_test"))},
       "manifest 1.2.0",
       2},
      {"403", Branch::Prod, {Reply::json({}, 403)}, "error: manifest fetch returned unexpected status 403", 1},
      {"body not JSON",
       Branch::Prod,
       {Reply::text("<html>oops</html>")},
       "error: HTTP error: error decoding response body",
       1},
      {"platform mismatch",
       Branch::Test,
       {Reply::json([] {
         // This manifest is wrong twice for a test request, in branch and in platform. The
         // expected error names the platform, which fixes that the platform is checked before the
         // branch.
         auto m = release("prod");
         m["platform"] = "linux-x64";
         return m;
       }())},
       "error: manifest platform mismatch: requested windows-x64, got linux-x64",
       1},
      {"branch key missing on test",
       Branch::Test,
       {Reply::json(release(std::nullopt))},
       "error: manifest branch mismatch: requested test, got <missing>",
       1},
      {"other branch on prod",
       Branch::Prod,
       {Reply::json(release("test"))},
       "error: manifest branch mismatch: requested prod, got test",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the request log so that the count below belongs to this case alone.
    api.clear_requests();
    for (const auto& r : c.replies) api.script_once(kManifestPath, r);
    auto got = update::check_manifest(token(c.branch), "windows-x64", c.branch);
    // If the result is shorter than `want`, substr returns all of it and the comparison still
    // fails.
    EXPECT_EQ(describe(got).substr(0, c.want.size()), c.want);
    EXPECT_EQ(api.count(kManifestPath), c.requests);
    // A case that sent fewer requests than it queued replies would otherwise leave one behind for
    // the next case, since the EXPECT checks don't stop the loop.
    api.unscript(kManifestPath);
  }
}

TEST_F(ManifestFixture, QueryAndTokenHeader) {
  releases.set_release("prod", release(std::nullopt));
  // The distinct version shows that the third check below really received the test release and not
  // the prod one.
  releases.set_release("test", release("test", "9.9.9"));
  releases.set_release("public_test", release("public_test"));

  ASSERT_EQ(describe(update::check_manifest(std::nullopt, "windows-x64", Branch::Prod)), "manifest 1.2.0");
  // The token is sent on test and dev only, as a Bearer value.
  ASSERT_EQ(describe(update::check_manifest(std::string("not-for-prod"), "windows-x64", Branch::PublicTest)),
            "manifest 1.2.0");
  ASSERT_EQ(describe(update::check_manifest(token(Branch::Test), "windows-x64", Branch::Test)), "manifest 9.9.9");
  auto reqs = api.requests_for(kManifestPath);
  // Must be an ASSERT, because the lines below index the first three requests in the order the
  // checks were made.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].query, "platform=windows-x64&branch=prod");
  // nullopt means the header is absent altogether, not sent with an empty value.
  EXPECT_EQ(reqs[0].header("authorization"), std::nullopt);
  EXPECT_EQ(reqs[1].query, "platform=windows-x64&branch=public_test");
  // A token was passed in for this request, so its absence here shows that the branch decides
  // whether it is sent, not just the caller.
  EXPECT_EQ(reqs[1].header("authorization"), std::nullopt);
  EXPECT_EQ(reqs[2].query, "platform=windows-x64&branch=test");
  EXPECT_EQ(reqs[2].header("authorization"), "Bearer " + DevBackend::branch_token("test"));

  // A wrong token on test is the rejected-token error, not retried.
  api.clear_requests();
  // Nothing is scripted here, so the release route itself has to turn the token down.
  auto rejected = update::check_manifest(std::string("wrong"), "windows-x64", Branch::Test);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().kind, UpdateError::Kind::BranchTokenRejected);
  EXPECT_EQ(api.count(kManifestPath), 1u);
}

TEST_F(ManifestFixture, RetryLogsAndThePause) {
  auto& logs = LogCapture::get();
  logs.clear();
  // The first reply triggers the retry and the second satisfies it, so one check produces both the
  // warnings and the success line.
  api.script_once(kManifestPath, Reply::json({}, 500));
  api.script_once(kManifestPath, Reply::json(release(std::nullopt)));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(describe(update::check_manifest(std::nullopt, "windows-x64", Branch::Prod)), "manifest 1.2.0");
  // Only a lower bound is checked, so a slow machine cannot fail the test. The steady clock keeps
  // wall-clock adjustments out of the measurement.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  EXPECT_EQ(logs.count(LogRecord{kUpdateTarget, spdlog::level::warn,
                                 "check_manifest: transient error (manifest fetch returned unexpected status 500), "
                                 "retrying once in 800ms"}),
            1u);
  EXPECT_EQ(logs.count(LogRecord{kUpdateTarget, spdlog::level::info, "check_manifest: retry succeeded"}), 1u);
  EXPECT_EQ(logs.count(LogRecord{kUpdateTarget, spdlog::level::warn,
                                 "check_manifest: unexpected status 500 Internal Server Error"}),
            1u);
  const std::string get_line = "check_manifest: GET " + api.url(kManifestPath) +
                               "?platform=windows-x64&branch=prod for platform=windows-x64 launcher_branch=prod "
                               "manifest_branch=prod (token=no)";
  // Two requests are made but this line is expected once: it is logged per check, not per attempt.
  EXPECT_EQ(logs.count(LogRecord{kUpdateTarget, spdlog::level::info, get_line}), 1u);
}

TEST(ManifestCheck, ConnectionRefusedTwiceAndBadBases) {
  test::TempHome home;
  auto& logs = LogCapture::get();
  int closed_port = 0;
  {
    // Starting a backend and letting it go out of scope yields a port that was just in use and now
    // has no listener, so connecting to it is refused.
    DevBackend gone;
    closed_port = gone.port();
  }
  {
    test::ScopedEnv base("VANTOREL_LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(closed_port));
    logs.clear();
    const auto start = std::chrono::steady_clock::now();
    auto r = update::check_manifest(std::nullopt, "windows-x64", Branch::Prod);
    ASSERT_FALSE(r.ok());
    // A refused connection goes through the same pause and single retry as a 500.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    // `rfind(prefix, 0) == 0` is a starts-with test; the rest of the text comes from the transport
    // and is left open.
    EXPECT_EQ(r.error().text().rfind("HTTP error: ", 0), 0u) << r.error().text();
    EXPECT_EQ(logs.count(LogRecord{kUpdateTarget, spdlog::level::warn,
                                   "check_manifest: retry also failed: " + r.error().text()}),
              1u);
  }
  {
    test::ScopedEnv base("VANTOREL_LAUNCHER_API_BASE", "");
    auto r = update::check_manifest(std::nullopt, "windows-x64", Branch::Prod);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, UpdateError::Kind::UrlBuild);
    EXPECT_EQ(r.error().text().rfind("URL build error: ", 0), 0u);
  }
  {
    // The space makes the host invalid, so the check fails while building the URL and reports
    // UrlBuild instead of an HTTP error.
    test::ScopedEnv base("VANTOREL_LAUNCHER_API_BASE", "http://exa mple/");
    auto r = update::check_manifest(std::nullopt, "windows-x64", Branch::Prod);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, UpdateError::Kind::UrlBuild);
  }
}

// The base is joined to the path as it stands, without trimming: a base ending in "/" plus
// "/api/launcher/manifest" gives "//api/launcher/manifest".
TEST_F(ManifestFixture, BaseWithTrailingSlashGivesADoubleSlash) {
  test::ScopedEnv slash("VANTOREL_LAUNCHER_API_BASE", api.base_url() + "/");
  auto url = update::manifest_url("windows-x64", Branch::Dev);
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url, api.base_url() + "//api/launcher/manifest?platform=windows-x64&branch=dev");
  // The reply is scripted under the double-slash path, so the check succeeds only if that path
  // goes over the wire unchanged.
  api.script("//api/launcher/manifest", Reply::json(release("dev")));
  EXPECT_EQ(describe(update::check_manifest(token(Branch::Dev), "windows-x64", Branch::Dev)), "manifest 1.2.0");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].path, "//api/launcher/manifest");
}

// ---- check_for_update -------------------------------------------------------------------------

namespace {
Result<Json> invoke(test::LauncherApp& app, const std::string& name) { return test::dispatch(app, name); }

// Only the version varies; the other fields are fixed, so serialising the same version again can
// be compared with the state file byte for byte.
install::InstalledState installed(std::string version) {
  return install::InstalledState{std::move(version), "windows-x64", "/games/Game", "2025-01-01T00:00:00Z",
                                 std::vector<install::FileEntry>{{"Vantorel.exe", 10}}};
}
}  // namespace

// One continuous scenario in which each step builds on the state file, releases and settings left
// by the previous ones, so the steps cannot be reordered freely.
TEST_F(ManifestFixture, CheckForUpdateKindsOnTheEffectiveBranch) {
  test::LauncherApp app;
  // A failed command shows up as "error: ...", so a plain kind also proves that the command itself
  // succeeded.
  auto kind = [&](const Result<Json>& r) { return r ? r->value("kind", "?") : "error: " + r.error(); };

  // Nothing installed, nothing released.
  auto none = invoke(app, "check_for_update");
  EXPECT_EQ(json::write_compact(none.value()), R"({"kind":"not_installed","manifest":null})");

  releases.set_release("prod", release(std::nullopt, "1.2.0"));
  auto fresh = invoke(app, "check_for_update");
  EXPECT_EQ(kind(fresh), "not_installed");
  EXPECT_EQ(fresh->at("manifest").at("version"), "1.2.0");

  ASSERT_TRUE(install::write_state(Branch::Prod, installed("1.2.0")).ok());
  auto up = invoke(app, "check_for_update");
  ASSERT_EQ(kind(up), "up_to_date");
  EXPECT_EQ(up->at("installed_version"), "1.2.0");
  EXPECT_EQ(up->at("installed_path"), "/games/Game");
  EXPECT_EQ(up->at("checked_at").get<std::string>().back(), 'Z');

  // The trailing space alone makes this an update: versions are compared as exact strings, neither
  // trimmed nor ordered.
  releases.set_release("prod", release(std::nullopt, "1.2.0 "));
  auto avail = invoke(app, "check_for_update");
  ASSERT_EQ(kind(avail), "update_available");
  EXPECT_EQ(avail->at("installed").at("file_manifest").size(), 1u);

  releases.clear_release("prod");
  EXPECT_EQ(kind(invoke(app, "check_for_update")), "no_release_yet");

  api.script(kManifestPath, Reply::json({}, 418));
  auto down = invoke(app, "check_for_update");
  // A failed manifest fetch is still a successful command: the failure travels as a kind with a
  // message, and the installed state comes along with it.
  ASSERT_EQ(kind(down), "network_error");
  EXPECT_EQ(down->at("message"), "manifest fetch returned unexpected status 418");
  EXPECT_EQ(down->at("installed").at("installed_version"), "1.2.0");
  api.unscript(kManifestPath);

  // The check never rewrites the state file.
  EXPECT_EQ(test::slurp(install::state_file_path(Branch::Prod)), install::serialize_state(installed("1.2.0")));

  // test counts as prod while developer mode is locked; unlocked, the test release is asked for
  // with its token.
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.branch = Branch::Test; }).ok());
  // Clears the earlier prod requests so that the single one examined below is from the locked-mode
  // check.
  api.clear_requests();
  ASSERT_TRUE(invoke(app, "check_for_update").ok());
  ASSERT_EQ(api.requests_for(kManifestPath).size(), 1u);
  EXPECT_EQ(api.requests_for(kManifestPath)[0].param("branch"), "prod");
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.dev_mode_unlocked = true; }).ok());
  releases.set_release("test", release("test", "3.0"));
  auto test_branch = invoke(app, "check_for_update");
  ASSERT_EQ(kind(test_branch), "not_installed");  // state-test.json does not exist
  EXPECT_EQ(test_branch->at("manifest").at("version"), "3.0");
}

// The file is valid JSON, but its version is a number where a string is expected. Unlike a network
// failure, this fails the command itself.
TEST_F(ManifestFixture, UnreadableStateFailsTheCommandWithoutAsking) {
  test::LauncherApp app;
  test::spit(install::state_file_path(Branch::Prod), "{\"installed_version\": 1}");
  auto r = invoke(app, "check_for_update");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid state JSON: ", 0), 0u) << r.error();
  // Zero requests shows that the state is read before the server is contacted.
  EXPECT_EQ(api.count(kManifestPath), 0u);

  // The same app still answers a command that doesn't depend on the state file.
  auto platform = invoke(app, "get_platform");
  ASSERT_TRUE(platform.ok());
  EXPECT_EQ(*platform, Json("windows-x64"));
}
