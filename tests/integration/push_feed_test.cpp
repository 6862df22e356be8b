// The push feed request against the dev backend, refresh_push_feed, and the four commands that
// keep the read marks and muted categories in the settings file.
#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "desktop/headless.h"
#include "push/commands.h"
#include "push/feed.h"
#include "settings/data_dir.h"
#include "settings/settings.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/news_backend.h"
#include "support/settings_env.h"
#include "ui/language.h"

using namespace vl;
using namespace std::chrono_literals;
using test::DevBackend;
using test::LogCapture;
using test::Reply;

namespace {

constexpr const char* kPush = "vantorel_launcher_lib::push";

// The backend has to be declared before the base, whose initializer asks it for its address, and
// the app comes last so that it starts with that address already set.
struct FeedEnv {
  test::TempHome home;
  DevBackend backend;
  test::NewsRoutes routes{backend};
  test::ScopedEnv base{"VANTOREL_NEWS_API_BASE", backend.base_url()};
  test::LauncherApp app;

  FeedEnv() { LogCapture::get().clear(); }
  Result<Json> call(const std::string& cmd, Json args) { return test::dispatch(app, cmd, std::move(args)); }
};

// Keeps the order of the list, so comparing the result checks the sorting as well as the content.
std::vector<std::int64_t> ids_of(const Json& list) {
  std::vector<std::int64_t> out;
  for (const auto& i : list) out.push_back(i["id"].get<std::int64_t>());
  return out;
}

// Filters by level and prefix but not by target. The bool adds 0 or 1 to the sum.
std::size_t logged_with_prefix(spdlog::level::level_enum level, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& r : LogCapture::get().records()) n += r.level == level && r.message.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(PushFeed, QueryTable) {
  FeedEnv env;
  struct Case {
    std::int64_t since;
    std::string lang;
    std::string query;
  };
  // Only the exact code tl is sent as fl; TL and tl-PH go out unchanged. The number is not
  // clamped, so -7 and the largest 64-bit value arrive digit for digit. Of the punctuation, * - .
  // _ stay as they are while ~ and / are escaped.
  const Case cases[] = {
      {0, "en", "since=0&lang=en"},
      {42, "tl", "since=42&lang=fl"},
      {-7, "TL", "since=-7&lang=TL"},
      {INT64_MAX, "tl-PH", "since=9223372036854775807&lang=tl-PH"},
      {1, "pt BR", "since=1&lang=pt+BR"},
      {1, "日本", "since=1&lang=%E6%97%A5%E6%9C%AC"},
      {1, "a*b-c.d_e~f/", "since=1&lang=a*b-c.d_e%7Ef%2F"},
      {1, "", "since=1&lang="},
  };
  for (const auto& c : cases) {
    env.backend.clear_requests();
    LogCapture::get().clear();
    // Calls the request function directly, below the command layer. The last argument is the
    // account token, absent here.
    auto r = push::fetch_feed(c.since, c.lang, std::nullopt);
    ASSERT_TRUE(r.ok()) << c.lang << ": " << r.error().text();
    auto sent = env.backend.requests_for(test::kPushFeedRoute);
    ASSERT_EQ(sent.size(), 1u) << c.lang;
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_FALSE(sent[0].header("authorization").has_value());
    // Pins the whole line: the address holds what was sent and the brackets hold what the caller
    // gave, so the tl row logs lang=fl in the query and lang=tl after it.
    EXPECT_EQ(
        LogCapture::get().count({kPush, spdlog::level::info,
                                 "push::fetch_feed: GET " + env.backend.base_url() + "/api/push/feed?" + c.query +
                                     " (since=" + std::to_string(c.since) + ", lang=" + c.lang + ", authed=false)"}),
        1u)
        << c.lang;
    EXPECT_EQ(LogCapture::get().count(
                  {kPush, spdlog::level::info, "push::fetch_feed: 0 item(s) since id " + std::to_string(c.since)}),
              1u);
  }

  {
    // Lives only in this block, so the next one starts from the environment's own base.
    test::ScopedEnv slash("VANTOREL_NEWS_API_BASE", env.backend.base_url() + "/");
    env.backend.clear_requests();
    env.backend.script("//api/push/feed", Reply::text("[]"));
    ASSERT_TRUE(push::fetch_feed(0, "en", std::nullopt).ok());
    // Counts requests on any path, so the single-slash route cannot have been tried as well.
    ASSERT_EQ(env.backend.requests().size(), 1u);
    EXPECT_EQ(env.backend.requests()[0].path, "//api/push/feed");
  }
  {
    // An empty base cannot form an address; the call must fail with nothing sent.
    test::ScopedEnv empty("VANTOREL_NEWS_API_BASE", std::string(""));
    env.backend.clear_requests();
    auto r = push::fetch_feed(0, "en", std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("URL build error: ", 0), 0u) << r.error().text();
    EXPECT_TRUE(env.backend.requests().empty());
  }
}

TEST(PushFeed, TheTokenGoesAsBearerAndNeverToAnotherOrigin) {
  FeedEnv env;
  env.routes.publish(test::push_json(3, "T", "B"));
  auto r = push::fetch_feed(0, "en", std::string("secret-token"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 1u);
  auto sent = env.backend.requests_for(test::kPushFeedRoute);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer secret-token");
  EXPECT_FALSE(sent[0].header("x-vantorel-branch-token").has_value());
  // The loop checks two things: no record may contain the token, while at least one must say that
  // the request was made with one.
  bool authed_logged = false;
  for (const auto& rec : LogCapture::get().records()) {
    EXPECT_EQ(rec.message.find("secret-token"), std::string::npos) << rec.message;
    authed_logged |= rec.message.find("authed=true)") != std::string::npos;
  }
  EXPECT_TRUE(authed_logged);

  // a redirect to another origin is followed without the token
  DevBackend other;
  // A second backend listens on a port of its own, which is enough to make it another origin
  // though the host is the same.
  other.script(test::kPushFeedRoute, Reply::text("[]"));
  env.backend.script_once(test::kPushFeedRoute, Reply::redirect(other.url("/api/push/feed?since=0&lang=en")));
  // Success here means the redirect was followed, because the first backend gave no list of its
  // own.
  ASSERT_TRUE(push::fetch_feed(0, "en", std::string("secret-token")).ok());
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].header("authorization").has_value());

  // over plain http to a host that is not loopback: one warning, however many requests
  test::ScopedEnv clear("VANTOREL_NEWS_API_BASE", std::string("http://0.0.0.0:1"));
  // Leaves only the records of the two calls below, whose number the counts depend on.
  LogCapture::get().clear();
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(push::fetch_feed(0, "en", std::string("secret-token")).ok());
  EXPECT_EQ(logged_with_prefix(spdlog::level::warn, "push::fetch_feed: the account token goes to http://0.0.0.0:1"),
            1u);
  // The network error is reported per call, unlike the token warning, which appears once for both.
  EXPECT_EQ(logged_with_prefix(spdlog::level::warn, "push::fetch_feed: network error: "), 2u);
}

TEST(PushFeed, RefreshStoresTheLanguageAndAnswersAboveTheFloor) {
  FeedEnv env;
  // Sets up the place in the app where the refresh puts the language, which is read back further
  // down.
  ui::register_active_locale(env.app);
  // The floor is stored before the refresh, so that ids up to 10 count as cleared.
  ASSERT_TRUE(settings::update_settings([](auto& s) { s.cleared_push_floor_id = 10; }).ok());
  for (auto id : {12, 10, 15, 11, 3}) env.routes.publish(test::push_json(id, "T", "B"));

  auto r = env.call("refresh_push_feed", {{"lang", "tl"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The floor itself is excluded: 10 and 3 drop out and 11 stays. The rest come highest id first,
  // though they were published as 12, 15, 11.
  EXPECT_EQ(ids_of(*r), (std::vector<std::int64_t>{15, 12, 11}));
  // Comparing the text fixes the key order and shows that a missing category is written as null,
  // not left out.
  EXPECT_EQ(json::write_compact((*r)[0]), R"({"id":15,"title":"T","body":"B","category":null,"created_at":")" +
                                              std::string("2026-12-01T09:00:00Z") + "\"}");
  auto sent = env.backend.requests_for(test::kPushFeedRoute);
  ASSERT_EQ(sent.size(), 1u);
  // The request asks from 0 although the floor is 10, so the floor is applied to the answer and
  // not sent to the backend.
  EXPECT_EQ(sent[0].query, "since=0&lang=fl");
  EXPECT_FALSE(sent[0].header("authorization").has_value());  // nobody signed in
  // The app keeps the caller's tl; the change to fl concerns the query only.
  EXPECT_EQ(ui::current_locale(env.app), "tl");
  EXPECT_TRUE(ui::locale_ready(env.app));
  // nothing written: the cursor and the marks stay
  const auto s = settings::load_settings();
  EXPECT_EQ(s.last_seen_push_id, 0);
  EXPECT_EQ(s.last_acked_push_id, 0);

  // Unlike fetch_news, this command has no fallback language: a missing or null one is refused
  // before a request is made, which the unchanged count of one confirms.
  EXPECT_FALSE(env.call("refresh_push_feed", Json::object()).ok());
  EXPECT_FALSE(env.call("refresh_push_feed", {{"lang", nullptr}}).ok());
  EXPECT_EQ(env.backend.count(test::kPushFeedRoute), 1u);
}

TEST(PushFeed, RefreshFailuresTable) {
  FeedEnv env;
  // Written without the query, because the error text must close the bracket directly after the
  // path.
  const std::string url = env.backend.base_url() + "/api/push/feed";
  // The reply breaks off after 10 of its 3000 characters, so reading fails before decoding can
  // complain about the brackets.
  Reply cut = Reply::text(std::string(3000, '['));
  cut.drop_after_bytes = 10;
  // The first two rows fail on the status, the next three on the content, the last while reading.
  // A single item with fields missing is enough to fail the whole list.
  const std::pair<Reply, std::string> cases[] = {
      {Reply::json({{"error", "stale"}}, 401),
       "HTTP error: HTTP status client error (401 Unauthorized) for url (" + url + ")"},
      {Reply::text("down", 503),
       "HTTP error: HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {Reply::json(Json::object()), "HTTP error: error decoding response body"},
      {Reply::text("plain"), "HTTP error: error decoding response body"},
      {Reply::text(R"([{"id":5,"title":"T","body":"B"}])"), "HTTP error: error decoding response body"},
      {cut, "HTTP error: error reading response body for url (" + url + ")"},
  };
  for (const auto& [reply, want] : cases) {
    env.backend.clear_requests();
    // Serves one request, so each row meets its own reply.
    env.backend.script_once(test::kPushFeedRoute, reply);
    auto r = env.call("refresh_push_feed", {{"lang", "en"}});
    ASSERT_FALSE(r.ok()) << want;
    EXPECT_EQ(r.error().rfind(want, 0), 0u) << r.error();
    EXPECT_EQ(env.backend.count(test::kPushFeedRoute), 1u) << want;  // no retry
  }
  // The log is not emptied between rows, so this is the total for the table: one warning each for
  // 401 and 503, none for the bodies that could not be read or decoded.
  EXPECT_EQ(logged_with_prefix(spdlog::level::warn, "push::fetch_feed: HTTP error: "), 2u);
  env.backend.script_once(test::kPushFeedRoute, Reply::text("[]"));
  auto empty = env.call("refresh_push_feed", {{"lang", "en"}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, Json::array());
}

TEST(PushFeed, AClearMadeWhileTheRequestRunsIsHonoured) {
  FeedEnv env;
  for (auto id : {5, 9, 20}) env.routes.publish(test::push_json(id, "T", "B"));
  std::promise<void> release;
  // Shared so that the handler can hold a copy of the future and could wait on it more than once.
  auto released = release.get_future().share();
  env.backend.route("GET", test::kPushFeedRoute, [released](const test::RecordedRequest&) {
    // Holds the reply back until the test has stored the clear.
    released.wait();
    return Reply::json(test::push_page(5, 16));  // ids 5 to 20
  });
  // The async policy matters: a deferred call would start only at get(), and the wait for the
  // request below would run out.
  auto answer = std::async(std::launch::async, [&] { return env.call("refresh_push_feed", {{"lang", "en"}}); });
  // Once the backend has seen the request, the refresh is certainly under way, so the clear falls
  // between its sending and its answer.
  ASSERT_TRUE(env.backend.wait_for(test::kPushFeedRoute, 1, 30s));
  ASSERT_TRUE(env.call("clear_push_notifications", {{"id", 17}}).ok());
  // Released only after the clear has returned, which fixes the order without any sleeping.
  release.set_value();
  auto r = answer.get();
  ASSERT_TRUE(r.ok()) << r.error();
  // Of ids 5 to 20 only those above 17 remain. A floor read before the request would still have
  // been 0 and let all sixteen through.
  EXPECT_EQ(ids_of(*r), (std::vector<std::int64_t>{20, 19, 18}));
}

TEST(PushFeed, ReadMarksAndMutedCategoriesTable) {
  FeedEnv env;
  // Each row stores a state, runs one command on it and names the full state expected afterwards,
  // so side effects on the other fields show up too.
  struct Case {
    std::string cmd;
    Json args;
    std::int64_t acked, floor;  // stored before
    std::vector<std::string> muted;
    std::int64_t want_acked, want_floor;
    std::vector<std::string> want_muted;
  };
  // Both marks only rise, each on its own: clearing 30 over marks of 10 and 40 gives 30 and 40.
  // Categories are compared exactly, without trimming or case folding. Muting appends unless the
  // name is there already; unmuting removes each copy, so event, a, event, b becomes a, b.
  const Case cases[] = {
      {"ack_push_seen", {{"id", 30}}, 10, 0, {}, 30, 0, {}},
      {"ack_push_seen", {{"id", 5}}, 10, 0, {}, 10, 0, {}},
      {"ack_push_seen", {{"id", -3}}, 0, 0, {}, 0, 0, {}},
      {"clear_push_notifications", {{"id", 30}}, 10, 40, {}, 30, 40, {}},
      {"clear_push_notifications", {{"id", 50}}, 10, 40, {}, 50, 50, {}},
      {"clear_push_notifications", {{"id", 1}}, 10, 40, {}, 10, 40, {}},
      {"mute_category", {{"category", "event"}}, 0, 0, {"news"}, 0, 0, {"news", "event"}},
      {"mute_category", {{"category", "event"}}, 0, 0, {"event"}, 0, 0, {"event"}},
      {"mute_category", {{"category", "Event"}}, 0, 0, {"event"}, 0, 0, {"event", "Event"}},
      {"mute_category", {{"category", ""}}, 0, 0, {}, 0, 0, {""}},
      {"mute_category", {{"category", " x "}}, 0, 0, {}, 0, 0, {" x "}},
      {"unmute_category", {{"category", "event"}}, 0, 0, {"event", "a", "event", "b"}, 0, 0, {"a", "b"}},
      {"unmute_category", {{"category", "EVENT"}}, 0, 0, {"event"}, 0, 0, {"event"}},
      {"unmute_category", {{"category", "none"}}, 0, 0, {}, 0, 0, {}},
  };
  const auto path = settings::settings_path();
  for (const auto& c : cases) {
    settings::LauncherSettings s;
    s.last_acked_push_id = c.acked;
    s.cleared_push_floor_id = c.floor;
    s.muted_categories = c.muted;
    // A value that none of the four commands may touch, checked again after the call.
    s.last_seen_push_id = 77;
    // an unknown key shows that the whole record was written back
    test::spit(path, "{\"zzz_unknown\":1," + settings::serialize_launcher_settings(s).substr(1));
    auto r = env.call(c.cmd, c.args);
    ASSERT_TRUE(r.ok()) << c.cmd << " " << c.args.dump() << ": " << r.error();
    EXPECT_TRUE(r->is_null());
    const auto after = settings::load_settings();
    EXPECT_EQ(after.last_acked_push_id, c.want_acked) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(after.cleared_push_floor_id, c.want_floor) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(after.muted_categories, c.want_muted) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(after.last_seen_push_id, 77);
    // Holds also for rows that change nothing, such as acking 5 below 10: the file is written even
    // then.
    EXPECT_EQ(test::slurp(path).find("zzz_unknown"), std::string::npos) << c.cmd;
  }

  // a missing file is no failure: the defaults are changed and written
  std::filesystem::remove(path);
  // The defaults start the mark at 0, so 4 is a rise and gets stored.
  ASSERT_TRUE(env.call("ack_push_seen", {{"id", 4}}).ok());
  EXPECT_EQ(settings::load_settings().last_acked_push_id, 4);

  // arguments the command layer refuses, before anything is read or written
  const std::pair<std::string, Json> refused[] = {
      {"ack_push_seen", {{"id", 1.5}}},     {"ack_push_seen", {{"id", "5"}}},
      {"ack_push_seen", Json::object()},    {"clear_push_notifications", {{"id", 9223372036854775808u}}},
      {"mute_category", {{"category", 3}}}, {"unmute_category", {{"category", nullptr}}},
  };
  // The raw text is kept, so that even a rewrite with equal values but different formatting would
  // be noticed.
  const std::string before = test::slurp(path);
  for (const auto& [cmd, args] : refused) {
    auto r = env.call(cmd, args);
    ASSERT_FALSE(r.ok()) << cmd << " " << args.dump();
    // The refusal covers a fraction, a number given as text, a missing or null argument, and
    // 9223372036854775808, one more than a signed 64-bit id can hold.
    EXPECT_NE(r.error().find("invalid args"), std::string::npos) << r.error();
  }
  EXPECT_EQ(test::slurp(path), before);

  // a file that does not decode is left alone and named in the answer
  test::spit(path, "{not json");
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{{"ack_push_seen", {{"id", 1}}},
                                                                           {"clear_push_notifications", {{"id", 1}}},
                                                                           {"mute_category", {{"category", "a"}}},
                                                                           {"unmute_category", {{"category", "a"}}}}) {
    auto r = env.call(cmd, args);
    ASSERT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(r.error().rfind("invalid settings JSON: ", 0), 0u) << r.error();
    // Writing defaults over the broken file would lose what the user might still recover, so its
    // text must survive each command.
    EXPECT_EQ(test::slurp(path), "{not json");
  }
}

TEST(PushFeed, ReadMarksNeverGoDownUnderConcurrentCalls) {
  FeedEnv env;
  std::vector<std::int64_t> ids(200);
  // The fixed seed gives the same ids on each run, so a failure can be repeated with the same
  // input.
  std::mt19937_64 rng(7);
  for (auto& id : ids) id = static_cast<std::int64_t>(rng() % 100000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // Thread t takes t, t+4, t+8 and so on, so no index is shared. The step is even, so threads
      // 0 and 2 only ack while 1 and 3 only clear.
      for (std::size_t i = static_cast<std::size_t>(t); i < ids.size(); i += 4) {
        auto r = (i % 2 == 0) ? push::ack_push_seen(ids[i]) : push::clear_push_notifications(ids[i]);
        ASSERT_TRUE(r.ok()) << r.error();
        // a mark once read never reads lower afterwards
        const auto s = settings::load_settings();
        // At least, not equal: another thread may have raised the mark in the meantime.
        EXPECT_GE(s.last_acked_push_id, ids[i]);
      }
    });
  }
  // The final marks may be read only once no thread can still raise them.
  for (auto& t : threads) t.join();
  // Clearing raises the read mark too, so that one must reach the maximum over all ids, while the
  // floor follows only the odd positions, which were cleared.
  std::int64_t max_all = 0, max_cleared = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    max_all = std::max(max_all, ids[i]);
    if (i % 2 == 1) max_cleared = std::max(max_cleared, ids[i]);
  }
  const auto s = settings::load_settings();
  // Exact equality shows that no update was lost: had two calls read the same file and the lower
  // one written last, the mark could end below the maximum.
  EXPECT_EQ(s.last_acked_push_id, max_all);
  EXPECT_EQ(s.cleared_push_floor_id, max_cleared);
}
