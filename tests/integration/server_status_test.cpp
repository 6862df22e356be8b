// Server status against the dev backend and loopback game servers: the statistics request and
// its headers by branch, the reading rules of its answer, the fall-back to the probe, and the
// time limits.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/table.h"
#include "desktop/headless.h"
#include "server_status/server_status.h"
#include "settings/settings.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/settings_env.h"

using namespace vl;
using namespace std::chrono_literals;
using server_status::ServerStatus;
using test::DevBackend;
using test::Reply;

namespace {

// The path alone, without the query. The branch travels as a query such as branch=prod, which the
// tests compare separately, so scripted replies and request counts under this key cover every
// branch.
constexpr const char* kStats = "/api/launcher-stats";

// The backend, one game server per branch, and the table pointing at them.
struct StatusEnv {
  // Members are built in this order and destroyed in reverse. base needs the URL of a backend that
  // already runs, and app comes last so that it is created under the changed environment and is
  // gone before the servers stop.
  test::TempHome home;
  DevBackend backend;
  test::ScopedEnv base{"VANTOREL_NEWS_API_BASE", backend.base_url()};
  // Inside this struct the member test hides the namespace of the same name. test::LauncherApp
  // below still compiles because a name before :: is looked up among namespaces and types, not
  // among data members.
  DevBackend prod, public_test, test, dev;
  test::LauncherApp app;

  // Runs after all members exist, so the four servers already have their ports. The calls that
  // pass just the app get their game servers from this managed table.
  StatusEnv() { app.manage<server_status::GameServers>(table()); }

  // The order is fixed: prod, public_test, test, dev. A test that replaces table[0] therefore
  // replaces prod. The table is built anew on each call, so changing a returned copy does not
  // affect the one the app manages.
  server_status::ServerTable table() const {
    auto at = [](const DevBackend& b) {
      return server_status::GameServer{b.host(), static_cast<std::uint16_t>(b.port())};
    };
    return {at(prod), at(public_test), at(test), at(dev)};
  }
  DevBackend& server(Branch b) {
    switch (b) {
      case Branch::Prod:
        return prod;
      case Branch::PublicTest:
        return public_test;
      case Branch::Test:
        return test;
      case Branch::Dev:
        break;
    }
    return dev;
  }
  // Sums over all four servers, so comparing with 0 or 1 also catches a probe that went to the
  // wrong branch's server.
  std::size_t probes() const {
    return prod.count("/version") + public_test.count("/version") + test.count("/version") + dev.count("/version");
  }
  void store(Branch branch, bool unlocked) { test::store_branch(branch, unlocked); }
};

// The answer expected when the probe decided. It has no player count, is not stale, and names the
// game server's own address. That host tells it apart from a statistics answer, whose host is
// whatever the backend wrote, such as h:1.
ServerStatus from_probe(bool online, Branch b, const DevBackend& server) {
  return ServerStatus{online, std::string(branch_name(b)), server.host_port(), std::nullopt, false};
}

}  // namespace

// PublicTest is absent from the cases because it never asks the backend; the next test covers it.
// Both the query and the token must follow the effective branch, so a stored but locked dev has to
// look exactly like prod.
TEST(ServerStatus, StatisticsRequestCarriesTheBranchTokenOnlyOnTestAndDev) {
  StatusEnv env;
  struct Case {
    Branch stored;
    bool unlocked;
    Branch effective;
  } cases[] = {
      // With developer mode locked, test and dev count as prod.
      {Branch::Prod, false, Branch::Prod}, {Branch::Test, false, Branch::Prod}, {Branch::Dev, false, Branch::Prod},
      {Branch::Test, true, Branch::Test},  {Branch::Dev, true, Branch::Dev},
  };
  for (const auto& c : cases) {
    env.store(c.stored, c.unlocked);
    // The backend keeps its record across cases. Without clearing it, the second case would find
    // two requests and fail the size check.
    env.backend.clear_requests();
    auto status = server_status::check_server_status(env.app);
    const std::string name(branch_name(c.effective));
    auto sent = env.backend.requests_for(kStats);
    ASSERT_EQ(sent.size(), 1u) << name;
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].query, "branch=" + name);
    auto token = DevBackend::branch_token(name);
    // An empty token means the branch has none, and then the header must be missing altogether,
    // not sent with an empty value.
    if (token.empty()) {
      EXPECT_FALSE(sent[0].header("x-vantorel-branch-token").has_value()) << name;
    } else {
      EXPECT_EQ(sent[0].header("x-vantorel-branch-token"), token) << name;
    }
    EXPECT_FALSE(sent[0].header("authorization").has_value());
    // The dev backend accepted the request, so its answer is passed on and nothing is probed.
    EXPECT_EQ(status, (ServerStatus{true, name, env.backend.host_port(), 42, false})) << name;
    EXPECT_EQ(env.probes(), 0u);
  }
}

// The last two counts work together: one probe at the public_test server and one probe in total
// mean that no other game server was contacted.
TEST(ServerStatus, PublicTestProbesItsServerWithoutAskingTheBackend) {
  StatusEnv env;
  env.store(Branch::PublicTest, true);
  auto& logs = test::LogCapture::get();
  // The capture is one shared instance, so records of earlier tests are dropped right before the
  // call whose log line is counted.
  logs.clear();
  auto status = server_status::check_server_status(env.app);
  EXPECT_EQ(env.backend.count(kStats), 0u);
  EXPECT_EQ(env.public_test.count("/version"), 1u);
  EXPECT_EQ(env.probes(), 1u);
  EXPECT_EQ(status, from_probe(true, Branch::PublicTest, env.public_test));
  EXPECT_EQ(
      logs.count({"vantorel_launcher_lib", spdlog::level::info,
                  "check_server_status: branch=public_test host=" + env.public_test.host_port() + " online=true"}),
      1u);
  // Pins the JSON form: fixed key order, no blanks, and an absent player count written as null
  // instead of being left out. The raw strings break inside the host value, so its quotes sit in
  // the neighbouring pieces.
  EXPECT_EQ(json::write_compact(json::encode(status)), R"({"online":true,"branch":"public_test","host":")" +
                                                           env.public_test.host_port() +
                                                           R"(","player_count":null,"stale":false})");
}

// Nothing is stored, so prod is asked for, yet the first answer says dev and is returned as it is:
// the contents are not compared with the request. The other cases allow outer whitespace, a
// missing player_count, unknown keys, any key order and 18446744073709551615, the largest unsigned
// 64-bit value, which a detour through a double would round.
TEST(ServerStatus, UsableStatisticsArePassedOnUnchanged) {
  StatusEnv env;
  struct Case {
    const char* body;
    ServerStatus expected;
  } cases[] = {
      {R"({"online":false,"branch":"dev","host":"10.1.2.3:9999","player_count":7,"stale":true})",
       {false, "dev", "10.1.2.3:9999", 7, true}},
      {"  \n{\"online\":true,\"branch\":\"prod\",\"host\":\"h:1\",\"stale\":false}\r\n ",
       {true, "prod", "h:1", std::nullopt, false}},
      {R"({"online":true,"branch":"prod","host":"h:1","player_count":null,"stale":false,"extra":[1,{"x":2}]})",
       {true, "prod", "h:1", std::nullopt, false}},
      {R"({"stale":false,"player_count":18446744073709551615,"host":"h:1","branch":"prod","online":true})",
       {true, "prod", "h:1", 18446744073709551615ull, false}},
  };
  for (const auto& c : cases) {
    env.backend.script(kStats, Reply::text(c.body));
    EXPECT_EQ(server_status::check_server_status(env.app), c.expected) << c.body;
  }
  EXPECT_EQ(env.probes(), 0u);
}

TEST(ServerStatus, AnUnusableStatisticsAnswerLeadsToTheProbe) {
  StatusEnv env;
  // Usable as it stands, so a reply built from it is rejected for the one thing changed: the
  // status, the text after it, or the mark before it.
  const char* good = R"({"online":true,"branch":"prod","host":"h:1","player_count":3,"stale":false})";
  std::vector<Reply> replies = {
      Reply::empty(503),
      Reply::json(nlohmann::json::parse(good), 404),
      Reply::json(nlohmann::json::parse(good), 302),                   // not followed: no Location
      Reply::text(R"({"online":true,"branch":"prod","host":"h:1"})"),  // no stale
      Reply::text(std::string(good) + " x"),                           // text after it
      Reply::text(std::string(good) + std::string(good)),              // two objects
      Reply::text(R"({"online":true,"branch":"prod","host":"h:1","player_count":-1,"stale":false})"),
      Reply::text(R"({"online":true,"branch":"prod","host":"h:1","player_count":1.5,"stale":false})"),
      Reply::text(R"({"online":true,"branch":null,"host":"h:1","stale":false})"),
      Reply::text(R"({"online":"yes","branch":"prod","host":"h:1","stale":false})"),
      Reply::text(R"({"online":true,"online":true,"branch":"prod","host":"h:1","stale":false})"),
      Reply::text(R"([true,"prod","h:1",3,false])"),
      Reply::text("\xEF\xBB\xBF" + std::string(good)),  // a byte-order mark
      Reply::text(""),
  };
  // The prod server's record is not cleared in the loop, so the expected count grows by one per
  // reply: the third reply (i = 2) must bring it to 3. A retry or a skipped probe would break the
  // sequence.
  std::size_t probes = 0;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    env.backend.script(kStats, replies[i]);
    auto status = server_status::check_server_status(env.app);
    EXPECT_EQ(status, from_probe(true, Branch::Prod, env.prod)) << "reply " << i;
    EXPECT_EQ(env.prod.count("/version"), ++probes) << "reply " << i;
  }
}

TEST(ServerStatus, TheProbeDecidesByStatusAlone) {
  StatusEnv env;
  // Set once for all five cases. The reply has to stay in force, because the loop relies on the
  // statistics failing each time so that the probe decides.
  env.backend.script(kStats, Reply::empty(503));
  Reply endless = Reply::text("build 1");
  endless.endless = true;
  struct Case {
    Reply reply;
    bool online;
  } cases[] = {{Reply::empty(204), true},
               {Reply::empty(404), false},
               {Reply::empty(500), false},
               {Reply::empty(301), false},
               {endless, true}};
  for (const auto& c : cases) {
    env.prod.script("/version", c.reply);
    auto started = std::chrono::steady_clock::now();
    auto status = server_status::check_server_status(env.app);
    EXPECT_EQ(status, from_probe(c.online, Branch::Prod, env.prod)) << c.reply.status;
    // 5 s lies below the probe's default limit of 6 s. A probe that went on reading the endless
    // body until its limit would therefore miss this bound, even if it then answered online.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the probe does not wait for the body";
  }
}

TEST(ServerStatus, TheStatisticsAnswerIsReadOnlyUpToItsCap) {
  StatusEnv env;
  const std::string good = R"({"online":true,"branch":"prod","host":"h:1","player_count":3,"stale":false})";
  // A record padded with blanks to the cap is still read; one byte more is not.
  const auto padded = [&](std::size_t size) { return good + std::string(size - good.size(), ' '); };
  Reply endless = Reply::text(good);
  endless.endless = true;
  // Chunks of 256 KiB every millisecond bring the endless answer to the cap quickly, so the case
  // does not slow the run down.
  endless.chunk_bytes = 256 * 1024;
  endless.chunk_interval = 1ms;
  struct Case {
    const char* what;
    Reply reply;
    bool from_statistics;
  } cases[] = {
      {"at the cap", Reply::text(padded(server_status::kMaxStatisticsBytes)), true},
      {"one byte past the cap", Reply::text(padded(server_status::kMaxStatisticsBytes + 1)), false},
      // Only the cap ends this answer: the statistics limit is far away.
      {"an answer that never ends", endless, false},
  };
  const server_status::Limits limits{600s, 30s};
  for (const auto& c : cases) {
    env.backend.script(kStats, c.reply);
    // This overload gets the branch, the servers and the limits directly, so neither the stored
    // branch nor the app's managed table plays a part.
    auto status = server_status::check_server_status(Branch::Prod, env.table(), limits);
    if (c.from_statistics) {
      EXPECT_EQ(status, (ServerStatus{true, "prod", "h:1", 3, false})) << c.what;
    } else {
      EXPECT_EQ(status, from_probe(true, Branch::Prod, env.prod)) << c.what;
    }
  }
}

TEST(ServerStatus, NeitherEndpointReachableAnswersOffline) {
  StatusEnv env;
  int stats_port = 0, server_port = 0;
  {
    // These two servers exist just to obtain free port numbers. They are destroyed at the closing
    // brace, before the check runs, so both addresses then have nobody listening.
    DevBackend a, b;
    stats_port = a.port();
    server_port = b.port();
  }
  // Overrides the value set by StatusEnv. It is declared later and so destroyed first, which
  // restores the variables in the right order.
  test::ScopedEnv dead("VANTOREL_NEWS_API_BASE", "http://127.0.0.1:" + std::to_string(stats_port));
  auto table = env.table();
  // Index 0 is prod, the branch checked below. The offline answer must still name this address,
  // since the caller is told which server was tried.
  table[0] = {"127.0.0.1", static_cast<std::uint16_t>(server_port)};
  auto status = server_status::check_server_status(Branch::Prod, table);
  EXPECT_EQ(status, (ServerStatus{false, "prod", "127.0.0.1:" + std::to_string(server_port), std::nullopt, false}));
}

TEST(ServerStatus, EachRequestHasItsOwnTimeLimit) {
  StatusEnv env;
  Reply slow_stats = Reply::json({{"online", true}, {"branch", "prod"}, {"host", "h:1"}, {"stale", false}});
  // 10 s is far beyond both limits and beyond the bounds checked below, so a call that waited for
  // the reply would fail the timing check.
  slow_stats.delay = 10s;
  env.backend.script(kStats, slow_stats);
  const server_status::Limits limits{600ms, 600ms};

  auto started = std::chrono::steady_clock::now();
  // The statistics request gives up after 600 ms and the probe then starts with its own 600 ms. If
  // both shared one limit, nothing would be left for the probe and the answer would be offline.
  auto fell_back = server_status::check_server_status(Branch::Prod, env.table(), limits);
  EXPECT_EQ(fell_back, from_probe(true, Branch::Prod, env.prod));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);

  Reply slow_probe = Reply::empty(200);
  slow_probe.delay = 10s;
  env.prod.script("/version", slow_probe);
  started = std::chrono::steady_clock::now();
  // The slow statistics reply is still in force, so both limits run out one after the other, about
  // 1.2 s in total. The 8 s bound leaves room for a busy machine and stays below one 10 s delay.
  auto offline = server_status::check_server_status(Branch::Prod, env.table(), limits);
  EXPECT_EQ(offline, from_probe(false, Branch::Prod, env.prod));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);

  // With these defaults, a check where neither side answers takes about 7 s + 6 s = 13 s.
  EXPECT_EQ(server_status::Limits{}.statistics, 7s);
  EXPECT_EQ(server_status::Limits{}.probe, 6s);
}

TEST(ServerStatus, TrailingSlashesOfTheBaseAreRemoved) {
  StatusEnv env;
  for (std::string suffix : {"/", "////"}) {
    // Ends with each pass, so the second suffix is again added to the plain base URL.
    test::ScopedEnv base("VANTOREL_NEWS_API_BASE", env.backend.base_url() + suffix);
    env.backend.clear_requests();
    server_status::check_server_status(env.app);
    // Takes all requests, not just those for kStats. A path with doubled slashes would be recorded
    // under another name and shows up here as a wrong path instead of as no request.
    auto all = env.backend.requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, kStats) << suffix;
    EXPECT_EQ(all[0].query, "branch=prod");
  }
}

TEST(ServerStatus, ARedirectElsewhereDoesNotCarryTheBranchToken) {
  StatusEnv env;
  // A second backend on its own port, and so a different origin from the one the token is meant
  // for.
  DevBackend elsewhere;
  elsewhere.route("GET", kStats, [](const test::RecordedRequest&) {
    return Reply::json({{"online", true}, {"branch", "test"}, {"host", "moved:1"}, {"stale", false}});
  });
  env.backend.script(kStats, Reply::redirect(elsewhere.url(kStats) + "?branch=test"));
  env.store(Branch::Test, true);
  auto status = server_status::check_server_status(env.app);
  // The host proves that the redirect was followed. Without this, the missing token at the second
  // server could simply mean that no request arrived there.
  EXPECT_EQ(status.host, "moved:1");
  ASSERT_EQ(env.backend.requests_for(kStats).size(), 1u);
  EXPECT_EQ(env.backend.requests_for(kStats)[0].header("x-vantorel-branch-token"), DevBackend::branch_token("test"));
  auto moved = elsewhere.requests_for(kStats);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_FALSE(moved[0].header("x-vantorel-branch-token").has_value());
}

TEST(ServerStatus, GameServerSettingsWithoutAPortTakeTheBranchsStandardPort) {
  struct Case {
    const char* setting;
    Branch branch;
    const char* host;
  } cases[] = {
      {"203.0.113.5", Branch::Prod, "203.0.113.5:8080"},      {"203.0.113.9", Branch::PublicTest, "203.0.113.9:8380"},
      {"203.0.113.9", Branch::Test, "203.0.113.9:8180"},      {"203.0.113.9", Branch::Dev, "203.0.113.9:8080"},
      {"203.0.113.9:7403", Branch::Test, "203.0.113.9:7403"}, {"203.0.113.9:x", Branch::Test, "203.0.113.9:8180"},
      {"203.0.113.9:0", Branch::Dev, "203.0.113.9:8080"},     {"203.0.113.9:70000", Branch::Prod, "203.0.113.9:8080"},
  };
  // A port that is not a number, is 0 or exceeds 65535 counts as no port, and the address is kept.
  // Cut down to 16 bits, 70000 would have become 4464; the expected result is prod's 8080.
  for (const auto& c : cases)
    EXPECT_EQ(server_status::parse_game_server(c.setting, c.branch).host(), c.host) << c.setting;
}

TEST(ServerStatus, CheckServerStatusThroughTheDispatch) {
  StatusEnv env;
  // Stored with developer mode locked, yet public_test stays in effect: the lock applies to test
  // and dev.
  env.store(Branch::PublicTest, false);
  env.public_test.script("/version", Reply::empty(404));
  auto result = test::dispatch(env.app, "check_server_status");
  // A server that is down is a normal answer with online false, not a command error, so the result
  // must be ok despite the 404.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(json::write_compact(*result), R"({"online":false,"branch":"public_test","host":")" +
                                              env.public_test.host_port() + R"(","player_count":null,"stale":false})");
}
