// Telemetry events sent to the dev backend: which are sent, the body, the identifiers that tie
// them together, the headers, the time limit and the error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "build_config.h"
#include "commands/table.h"
#include "desktop/headless.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"
#include "telemetry/telemetry.h"

using namespace vl;
using namespace std::chrono_literals;
using test::DevBackend;
using test::Reply;

namespace {

// Requests are counted and looked up by this path, so a request sent anywhere else would not show
// in those counts.
constexpr const char* kPath = "/api/launcher-telemetry";

// The order of the members matters. The variable takes its value from the backend's address, so
// the backend must be declared before it, and the application comes last so that it is built with
// the home folder and the address already in place and is destroyed before they are.
struct TelemetryEnv {
  test::TempHome home;
  DevBackend backend;
  test::ScopedEnv base{"VANTOREL_NEWS_API_BASE", backend.base_url()};
  test::LauncherApp app;

  // Every test starts as a new process would: a new application with no session yet and no
  // player lookup, the sequence at 0.
  TelemetryEnv() { telemetry::reset_sequence_for_tests(); }

  void store(Branch branch, bool unlocked) { test::store_branch(branch, unlocked); }
};

// regex_match must cover the whole string, so a capital digit, a 31st digit with nothing after it
// or a 33rd character all fail.
bool is_hex32(const std::string& s) { return std::regex_match(s, std::regex("[0-9a-f]{32}")); }

// The keys of a JSON object in the order they appear in its text.
std::vector<std::string> key_order(const std::string& body) {
  std::vector<std::string> keys;
  // The parsed value has a name because items() refers back to it; called on a temporary, it could
  // be left pointing at a destroyed object while the loop runs.
  const auto parsed = vl::Json::parse(body);
  for (const auto& [k, _] : parsed.items()) keys.push_back(k);
  return keys;
}

}  // namespace

// The refused names go first, while the home folder is still untouched, so the checks after them
// can show that a refusal comes before any side effect. They differ from real names by a capital,
// a trailing space or a hyphen, which means names are compared exactly.
TEST(Telemetry, OnlyTheFiveEventNamesAreSent) {
  TelemetryEnv env;
  for (const char* name : {"Open", "launch", "", "open ", "play-click"}) {
    auto r = telemetry::send_launcher_telemetry(env.app, name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "unsupported launcher telemetry event");
  }
  EXPECT_EQ(env.backend.count(kPath), 0u);
  // Making an install identifier saves the settings, so a missing file proves that none was made
  // for a refused name.
  EXPECT_FALSE(std::filesystem::exists(settings::settings_path()));

  for (auto name : telemetry::kEventNames) {
    auto r = telemetry::send_launcher_telemetry(env.app, name);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
  }
  auto sent = env.backend.requests_for(kPath);
  // This must stop the test on a wrong count, because the loop below uses the request's index to
  // read kEventNames.
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].json()["event_name"], telemetry::kEventNames[i]);
}

TEST(Telemetry, FirstEventsOfAProcessMakeTheIdentifiersAndSendTheSortedBody) {
  TelemetryEnv env;
  // Read before the first send and rounded down to whole milliseconds, so an event stamped within
  // the same millisecond still passes the lower bound.
  const auto before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "play_click").ok());

  // Read back from the file after both sends, so the comparisons below tie the identifier in the
  // bodies to the one on disk.
  auto stored = settings::load_settings().telemetry_install_id;
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(is_hex32(*stored)) << *stored;

  auto sent = env.backend.requests_for(kPath);
  ASSERT_EQ(sent.size(), 2u);
  const auto& first = sent[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.query, "");
  // The list includes player_id although no lookup is set: an unknown player is sent as null and
  // the key is not left out.
  EXPECT_EQ(key_order(first.body),
            (std::vector<std::string>{"app_version", "branch", "event_name", "event_uid", "install_id",
                                      "occurred_at_ms", "platform", "player_id", "session_id"}));
  auto body = first.json();
  EXPECT_EQ(body["app_version"], env.app.version());
  EXPECT_EQ(body["app_version"], build::kVersion);
  // The test stores no branch, so this is the default one.
  EXPECT_EQ(body["branch"], "prod");
  EXPECT_EQ(body["event_name"], "open");
  EXPECT_EQ(body["install_id"], *stored);
  EXPECT_EQ(body["platform"], "windows-x64");
  EXPECT_TRUE(body["player_id"].is_null());
  ASSERT_TRUE(body["occurred_at_ms"].is_number_integer());
  EXPECT_GE(body["occurred_at_ms"].get<std::int64_t>(), before);
  const std::string session = body["session_id"];
  EXPECT_TRUE(is_hex32(session)) << session;
  EXPECT_NE(session, *stored);
  // The install identifier took sequence value 0, so the events are 1 and 2.
  EXPECT_EQ(body["event_uid"], "launcher:" + session + ":1");
  // The second event finds both identifiers already made and spends one sequence value, its own.
  auto second = sent[1].json();
  EXPECT_EQ(second["event_uid"], "launcher:" + session + ":2");
  EXPECT_EQ(second["session_id"], session);
  EXPECT_EQ(second["install_id"], *stored);

  // Only a content type: no account token, no branch token.
  EXPECT_EQ(first.header("content-type"), "application/json");
  EXPECT_FALSE(first.header("authorization").has_value());
  EXPECT_FALSE(first.header("x-vantorel-branch-token").has_value());
}

TEST(Telemetry, AStoredInstallIdIsKeptAndTheSessionOutlivesASettingsReset) {
  TelemetryEnv env;
  ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) {
                s.telemetry_install_id = "feedfacefeedfacefeedfacefeedface";
              }).ok());
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());
  auto first = env.backend.requests_for(kPath).back().json();
  EXPECT_EQ(first["install_id"], "feedfacefeedfacefeedfacefeedface");
  const std::string session = first["session_id"];
  // Nothing spent on an identifier: the first event takes sequence value 0.
  EXPECT_EQ(first["event_uid"], "launcher:" + session + ":0");

  // Deleting the file loses the install identifier but leaves the application object alive. The
  // next event therefore makes and saves a new install identifier, while the session stays, since
  // it does not live in the settings.
  std::filesystem::remove(settings::settings_path());
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "sign_in").ok());
  auto second = env.backend.requests_for(kPath).back().json();
  EXPECT_NE(second["install_id"], "feedfacefeedfacefeedfacefeedface");
  EXPECT_EQ(second["install_id"], *settings::load_settings().telemetry_install_id);
  EXPECT_EQ(second["session_id"], session);
}

// Public test sends nothing, locked or unlocked. Test and Dev count as themselves only when
// unlocked and as prod otherwise. Sending nothing still answers success, so the result alone
// cannot tell the cases apart and the requests must be inspected.
TEST(Telemetry, TheEffectiveBranchDecidesWhatIsSent) {
  TelemetryEnv env;
  struct Case {
    Branch stored;
    bool unlocked;
    std::optional<std::string> sent_as;  // none: nothing is sent
  } cases[] = {
      {Branch::PublicTest, false, std::nullopt},
      {Branch::PublicTest, true, std::nullopt},
      {Branch::Test, false, "prod"},
      {Branch::Dev, false, "prod"},
      {Branch::Test, true, "test"},
      {Branch::Dev, true, "dev"},
      {Branch::Prod, true, "prod"},
  };
  for (const auto& c : cases) {
    env.store(c.stored, c.unlocked);
    // All cases share one backend; without this, the requests of earlier cases would be counted
    // again.
    env.backend.clear_requests();
    auto r = telemetry::send_launcher_telemetry(env.app, "chat_open");
    ASSERT_TRUE(r.ok()) << r.error();
    auto sent = env.backend.requests_for(kPath);
    if (!c.sent_as) {
      EXPECT_TRUE(sent.empty()) << branch_name(c.stored);
      // There is no request to look at, and sent[0] on an empty list would be undefined behaviour.
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["branch"], *c.sent_as);
    EXPECT_FALSE(sent[0].header("x-vantorel-branch-token").has_value());
  }
}

TEST(Telemetry, PublicTestTouchesNoIdentifier) {
  TelemetryEnv env;
  env.store(Branch::PublicTest, false);
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());
  // The branch is checked before the install identifier is made, so a silent event leaves nothing
  // in the settings.
  EXPECT_FALSE(settings::load_settings().telemetry_install_id.has_value());
  EXPECT_EQ(env.backend.count(kPath), 0u);
  // The counter did not move either: the first sent event still ends in ":1".
  env.store(Branch::Prod, false);
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());
  auto body = env.backend.requests_for(kPath).back().json();
  // The prod event spends 0 on the install identifier and 1 on itself. Had the public test event
  // already made the identifier and taken a number, those would have been 0 and 1, and this one
  // would end in ":2".
  EXPECT_EQ(body["event_uid"], "launcher:" + body["session_id"].get<std::string>() + ":1");
}

TEST(Telemetry, PlayerIdComesFromTheAccountLookupOfTheEffectiveBranch) {
  TelemetryEnv env;
  std::vector<Branch> asked;
  telemetry::set_player_lookup(env.app, [&](Branch b) -> std::optional<std::int64_t> {
    asked.push_back(b);
    // This is 2^53 + 1. Passed through a double it would come out as 9007199254740992.
    if (b == Branch::Prod) return 9007199254740993;  // beyond a double's exact range
    return std::nullopt;
  });
  env.store(Branch::Test, false);  // counts as prod
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "sign_in").ok());
  env.store(Branch::Dev, true);
  ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "sign_in").ok());
  auto sent = env.backend.requests_for(kPath);
  ASSERT_EQ(sent.size(), 2u);
  // Searched in the raw text, so that the digits on the wire are checked and not a number the
  // parser has rebuilt.
  EXPECT_NE(sent[0].body.find("\"player_id\":9007199254740993"), std::string::npos) << sent[0].body;
  EXPECT_TRUE(sent[1].json()["player_id"].is_null());
  // The lookup is asked once per event and gets the effective branch: the locked Test arrives as
  // Prod, the unlocked Dev as Dev.
  EXPECT_EQ(asked, (std::vector<Branch>{Branch::Prod, Branch::Dev}));
}

TEST(Telemetry, TrailingSlashesOfTheBaseAreRemoved) {
  TelemetryEnv env;
  for (std::string suffix : {"", "/", "///"}) {
    test::ScopedEnv base("VANTOREL_NEWS_API_BASE", env.backend.base_url() + suffix);
    env.backend.clear_requests();
    ASSERT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok()) << suffix;
    // The unfiltered list is used on purpose: a slash left over would give a path such as
    // "//api/launcher-telemetry", which a lookup by kPath would miss.
    auto all = env.backend.requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, kPath) << suffix;
  }
}

TEST(Telemetry, StatusAndTransportFailuresAnswerTheClientText) {
  TelemetryEnv env;
  const std::string url = env.backend.url(kPath);

  // A scripted reply serves one request, so each send below is paired with the reply set just
  // before it.
  env.backend.script_once(kPath, Reply::json({{"error", "gone"}}, 404));
  auto not_found = telemetry::send_launcher_telemetry(env.app, "open");
  ASSERT_FALSE(not_found.ok());
  EXPECT_EQ(not_found.error(), "HTTP status client error (404 Not Found) for url (" + url + ")");

  env.backend.script_once(kPath, Reply::empty(204));
  EXPECT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());
  env.backend.script_once(kPath, Reply::empty(302));  // below 400: success, whatever it means
  EXPECT_TRUE(telemetry::send_launcher_telemetry(env.app, "open").ok());

  Reply slow = Reply::empty(204);
  // The reply takes 10 s, the limit is 500 ms and the check allows 5 s. Staying under 5 s shows
  // that the limit ended the call, with room for a slow machine.
  slow.delay = 10s;
  env.backend.script_once(kPath, slow);
  auto started = std::chrono::steady_clock::now();
  auto late = telemetry::send_launcher_telemetry(env.app, "open", 500ms);
  ASSERT_FALSE(late.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // rfind from position 0 is a prefix test; whatever follows the prefix is left open.
  EXPECT_EQ(late.error().rfind("error sending request for url (" + url + "): operation timed out", 0), 0u)
      << late.error();

  int port = 0;
  {
    // The inner backend lives just long enough to obtain a port. Once the block ends nothing
    // listens there, so the connection is refused instead of timing out.
    DevBackend gone;
    port = gone.port();
  }
  // Set after the application was built; the refusal shows that the address is read again at
  // sending.
  test::ScopedEnv dead("VANTOREL_NEWS_API_BASE", "http://127.0.0.1:" + std::to_string(port));
  auto refused = telemetry::send_launcher_telemetry(env.app, "open");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("could not connect"), std::string::npos) << refused.error();
}

// An identifier that cannot be saved would change with every event, so the failure is answered
// before anything is sent. The broken file keeps its content and is not replaced by fresh
// settings.
TEST(Telemetry, AnUnreadableSettingsFileStopsTheEventWhenTheIdMustBeMade) {
  TelemetryEnv env;
  test::spit(settings::settings_path(), "{ not json");
  auto r = telemetry::send_launcher_telemetry(env.app, "open");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid settings JSON: ", 0), 0u) << r.error();
  EXPECT_EQ(env.backend.count(kPath), 0u);
  EXPECT_EQ(test::slurp(settings::settings_path()), "{ not json");
}

TEST(Telemetry, RacingFirstEventsShareOneInstallId) {
  TelemetryEnv env;
  constexpr int kEvents = 8;
  std::vector<std::thread> threads;
  // The threads only count failures; the count is checked after the join, when no send is still
  // running.
  std::atomic<int> failures{0};
  for (int i = 0; i < kEvents; ++i) {
    threads.emplace_back([&] {
      if (!telemetry::send_launcher_telemetry(env.app, "open").ok()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  auto sent = env.backend.requests_for(kPath);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kEvents));
  std::set<std::string> installs, sessions, uids;
  for (const auto& r : sent) {
    auto b = r.json();
    installs.insert(b["install_id"]);
    sessions.insert(b["session_id"]);
    uids.insert(b["event_uid"]);
  }
  // Two threads that each made their own identifier would give two entries here, and one of them
  // would differ from the file.
  EXPECT_EQ(installs.size(), 1u);
  EXPECT_EQ(*installs.begin(), *settings::load_settings().telemetry_install_id);
  EXPECT_EQ(sessions.size(), 1u);
  // The session is shared, so the identifiers can differ only in their sequence number; eight
  // distinct ones mean that no number was handed out twice.
  EXPECT_EQ(uids.size(), static_cast<std::size_t>(kEvents));
}

TEST(Telemetry, TrackLauncherEventThroughTheDispatch) {
  TelemetryEnv env;
  auto ok = test::dispatch(env.app, "track_launcher_event", {{"eventName", "update_success"}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(ok->is_null());
  EXPECT_EQ(env.backend.requests_for(kPath).at(0).json()["event_name"], "update_success");

  auto refused = test::dispatch(env.app, "track_launcher_event", {{"eventName", "Open"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unsupported launcher telemetry event");

  // Without the key the call fails on its arguments, with a text different from that of an
  // unsupported name.
  auto missing = test::dispatch(env.app, "track_launcher_event", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing required key eventName"), std::string::npos) << missing.error();
}
