// The chat poller against the dev backend's chat API, on a clock the test steps: every pause
// the poller asks for is recorded and held until the test lets it pass, so the back-off, the
// 5 s account check and the quiet floor are checked without waiting for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "chat/context.h"
#include "chat/poller.h"
#include "desktop/headless.h"
#include "support/auth_backend.h"
#include "support/chat_backend.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/loop_clock.h"
#include "support/settings_env.h"
#include "util/json_record.h"

using namespace vl;
using namespace std::chrono_literals;
using chat::ChatContext;
using chat::ChatContextError;
using test::ChatBackend;
using test::DevBackend;
using test::Reply;

namespace {

constexpr auto kWait = 30s;  // how long a test waits for a state before it gives up

// The poller's clock: each pause is recorded and held until the test releases it.
using StepClock = test::TestLoopClock;

struct Event {
  std::string name;
  nlohmann::ordered_json payload;
};

// The poller on its own thread against a dev backend, with an account the test sets.
struct PollerEnv {
  test::TempHome home;
  DevBackend api;
  ChatBackend chat{api};
  test::ScopedEnv base{"VANTOREL_CHAT_API_BASE", api.base_url()};
  StepClock clock;

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;
  chat::ContextResult context = fail(ChatContextError::NotSignedIn);
  std::thread thread;

  PollerEnv() { test::LogCapture::get().clear(); }
  ~PollerEnv() { finish(); }

  void start() {
    thread = std::thread([this] {
      chat::ChatPoller poller(
          [this] {
            std::lock_guard lk(mu);
            return context;
          },
          [this](std::string_view name, const nlohmann::ordered_json& payload) {
            std::lock_guard lk(mu);
            events.push_back({std::string(name), payload});
            cv.notify_all();
          },
          clock);
      poller.run();
    });
  }
  void finish() {
    clock.stop();
    chat.release_held();
    if (thread.joinable()) thread.join();
  }

  void sign_in(std::int64_t player, const std::string& token) {
    chat.add_player(token, player);
    std::lock_guard lk(mu);
    context = ChatContext{token, std::nullopt, player, Branch::Prod};
  }
  void set_context(chat::ContextResult c) {
    std::lock_guard lk(mu);
    context = std::move(c);
  }

  std::vector<Event> all() {
    std::lock_guard lk(mu);
    return events;
  }
  // Waits until n events have arrived and answers the n-th.
  Event wait_event(std::size_t n, std::chrono::seconds within = kWait) {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, within, [&] { return events.size() >= n; })) {
      ADD_FAILURE() << "no event " << n;
      return {};
    }
    return events[n - 1];
  }
  std::vector<std::string> receive_cursors() {
    std::vector<std::string> out;
    for (const auto& r : api.requests_for(test::kChatReceivePath)) out.push_back(r.param("cursor").value_or("?"));
    return out;
  }
};

const auto kConnected = nlohmann::ordered_json::parse(R"({"connected":true})");
const auto kDisconnected = nlohmann::ordered_json::parse(R"({"connected":false})");
const auto kRelogin = nlohmann::ordered_json::parse(R"({"connected":false,"reason":"relogin_required"})");

nlohmann::json message(std::int64_t id, std::int64_t from, std::int64_t to, const std::string& text = "m") {
  return {{"message_id", id},
          {"client_id", "c" + std::to_string(id)},
          {"branch", "prod"},
          {"sender_id", from},
          {"recipient_id", to},
          {"text", text},
          {"created_at", "2026-12-16T12:00:00Z"}};
}

nlohmann::json conversations_with_last(std::initializer_list<std::int64_t> ids) {
  nlohmann::json list = nlohmann::json::array();
  for (auto id : ids) list.push_back({{"branch", "prod"}, {"peer_id", 2}, {"last_message", message(id, 2, 1)}});
  return {{"branch", "prod"}, {"conversations", list}};
}

std::size_t warn_count(const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& r : test::LogCapture::get().records()) {
    n += r.target == "vantorel_launcher_lib" && r.level == spdlog::level::warn && r.message.rfind(prefix, 0) == 0;
  }
  return n;
}

}  // namespace

TEST(ChatPoller, WhileChatCannotBeUsedItSaysSoEveryFiveSecondsAndSendsNothing) {
  PollerEnv env;
  env.start();
  EXPECT_EQ(env.wait_event(1).payload, kRelogin);
  EXPECT_EQ(env.clock.wait_pause(1), 5000ms);
  env.set_context(fail(ChatContextError::Unavailable));
  env.clock.release(1);
  EXPECT_EQ(env.wait_event(2).payload, kDisconnected);
  EXPECT_EQ(env.clock.wait_pause(2), 5000ms);
  env.clock.release(2);
  EXPECT_EQ(env.wait_event(3).payload, kDisconnected);
  EXPECT_EQ(env.clock.wait_pause(3), 5000ms);
  EXPECT_EQ(env.api.requests().size(), 0u);
  for (const auto& e : env.all()) EXPECT_EQ(e.name, "chat-state");
}

TEST(ChatPoller, SignInDuringThePauseSeedsFromTheGreatestLastMessageAndDeliversAtOnce) {
  PollerEnv env;
  env.api.script_once(test::kChatConversationsPath, Reply::json(conversations_with_last({7, 42, 5})));
  env.start();
  EXPECT_EQ(env.wait_event(1).payload, kRelogin);
  env.clock.wait_pause(1);
  env.sign_in(1, "tok-1");
  env.chat.set_next_id(100);
  env.clock.release(1);

  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  EXPECT_EQ(env.receive_cursors(), std::vector<std::string>{"42"});
  const auto receive = env.api.requests_for(test::kChatReceivePath).front();
  EXPECT_EQ(receive.header("authorization"), "Bearer tok-1");
  EXPECT_FALSE(receive.header("x-vantorel-branch-token"));

  const auto id = env.chat.post(2, 1, "hello \"you\"\n\xC3\xA9");
  EXPECT_EQ(env.wait_event(2).payload, kConnected);
  const auto incoming = env.wait_event(3);
  EXPECT_EQ(incoming.name, "chat-incoming");
  ASSERT_EQ(incoming.payload.size(), 1u);
  // The page gets the message record compact, in its declared key order.
  EXPECT_EQ(json::write_compact(incoming.payload),
            "[{\"message_id\":" + std::to_string(id) +
                ",\"client_id\":\"posted-1\",\"branch\":\"prod\",\"sender_id\":2,\"recipient_id\":1,"
                "\"text\":\"hello \\\"you\\\"\\n\xC3\xA9\",\"created_at\":\"2026-12-16T12:00:00Z\"}]");
  EXPECT_EQ(incoming.payload[0]["message_id"], id);
  EXPECT_EQ(incoming.payload[0]["text"], "hello \"you\"\n\xC3\xA9");
  // The next receive goes out at once, from the delivered batch's cursor.
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  EXPECT_EQ(env.receive_cursors(), (std::vector<std::string>{"42", std::to_string(id)}));
  EXPECT_EQ(env.clock.pauses(), 1u);
}

TEST(ChatPoller, BackOffDoublesToThirtySecondsAndResetsAfterASuccessfulSeed) {
  PollerEnv env;
  env.sign_in(1, "tok-1");
  env.api.script(test::kChatConversationsPath, Reply::text("down", 500));
  env.start();
  const std::vector<std::chrono::milliseconds> expected = {1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (std::size_t i = 1; i <= expected.size(); ++i) {
    EXPECT_EQ(env.clock.wait_pause(i), expected[i - 1]) << i;
    EXPECT_EQ(env.wait_event(i).payload, kDisconnected);
    if (i == expected.size()) env.api.unscript(test::kChatConversationsPath);
    env.clock.release(i);
  }
  EXPECT_EQ(warn_count("chat poller: cursor seed failed: chat http 500: down"), expected.size());
  // Recovered: the seed succeeds, the receive is held; then a failed receive pauses 1 s again.
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  env.api.script_once(test::kChatReceivePath, Reply::empty(503));
  env.chat.release_held();  // the held one answers empty: connected, then the floor
  EXPECT_EQ(env.wait_event(expected.size() + 1).payload, kConnected);
  EXPECT_EQ(env.clock.wait_pause(expected.size() + 1), 1s);
  env.clock.release(expected.size() + 1);
  EXPECT_EQ(env.wait_event(expected.size() + 2).payload, kDisconnected);
  EXPECT_EQ(env.clock.wait_pause(expected.size() + 2), 1s);
  EXPECT_EQ(warn_count("chat poller: receive failed: chat http 503: "), 1u);
}

TEST(ChatPoller, CursorRules) {
  // Each step: what the receive answers, and the cursor the request after it carries.
  struct Step {
    const char* what;
    nlohmann::json batch;
    std::string next_cursor;
    bool incoming;
    bool paused;  // the quiet floor: nothing new came
  };
  const Step steps[] = {
      {"empty batch with a new cursor keeps the old one",
       {{"branch", "prod"}, {"messages", nlohmann::json::array()}, {"cursor", 99}},
       "-5",
       false,
       true},
      {"messages with a lower cursor take it",
       {{"branch", "prod"}, {"messages", {message(3, 2, 1)}}, {"cursor", -9}},
       "-9",
       true,
       false},
      {"messages without a cursor go back to 0", {{"branch", "x"}, {"messages", {message(4, 2, 1)}}}, "0", true, false},
      {"messages with the same cursor count as nothing new",
       {{"branch", "prod"}, {"messages", {message(4, 2, 1)}}, {"cursor", 0}},
       "0",
       true,
       true},
  };
  PollerEnv env;
  env.sign_in(1, "tok-1");
  env.api.script_once(test::kChatConversationsPath, Reply::json(conversations_with_last({-5})));
  for (const auto& s : steps) env.api.script_once(test::kChatReceivePath, Reply::json(s.batch));
  env.clock.run_free();
  env.start();
  ASSERT_TRUE(env.chat.wait_held(1, kWait));  // every scripted answer used, the next is held
  env.clock.stop();
  env.chat.release_held();
  env.thread.join();

  const auto cursors = env.receive_cursors();
  ASSERT_GE(cursors.size(), std::size(steps) + 1);
  EXPECT_EQ(cursors[0], "-5");
  std::size_t pauses = 0, incoming = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    EXPECT_EQ(cursors[i + 1], steps[i].next_cursor);
    pauses += steps[i].paused;
    incoming += steps[i].incoming;
  }
  std::size_t seen_incoming = 0;
  for (const auto& e : env.all()) seen_incoming += e.name == "chat-incoming";
  EXPECT_EQ(seen_incoming, incoming);
  EXPECT_EQ(env.clock.pauses(), pauses);
}

TEST(ChatPoller, ARefusedReceiveBacksOffAndKeepsTheAccount) {
  const std::pair<Reply, std::string> refusals[] = {
      {test::chat_refusal(401, "unauthorized", "token expired"), "unauthorized: token expired"},
      {Reply::text("<html>\n\x1b[31mbad gateway", 502), "chat http 502: <html>\\n\\u001b[31mbad gateway"},
      {Reply::text("{\"branch\":", 200), "error decoding response body"},
      {Reply::text("[\"prod\",[],1,2]", 200), "error decoding response body"},
  };
  PollerEnv env;
  env.sign_in(1, "tok-1");
  for (const auto& [reply, _] : refusals) env.api.script_once(test::kChatReceivePath, reply);
  env.start();
  for (std::size_t i = 1; i <= std::size(refusals); ++i) {
    EXPECT_EQ(env.wait_event(i).payload, kDisconnected);
    env.clock.wait_pause(i);
    env.clock.release(i);
  }
  for (const auto& [_, text] : refusals) {
    const auto same =
        std::count_if(std::begin(refusals), std::end(refusals), [&](const auto& r) { return r.second == text; });
    EXPECT_EQ(warn_count("chat poller: receive failed: " + text), static_cast<std::size_t>(same)) << text;
  }
  // The same account tries again, seeded once; nobody is asked to sign in again.
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  EXPECT_EQ(env.api.count(test::kChatConversationsPath), 1u);
  for (const auto& r : env.api.requests_for(test::kChatReceivePath))
    EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
  for (const auto& e : env.all()) EXPECT_NE(e.payload, kRelogin);
}

TEST(ChatPoller, ASwitchOfAccountDuringAHeldReceiveDropsItsBatch) {
  PollerEnv env;
  env.sign_in(1, "tok-1");
  env.chat.add_player("tok-2", 2);
  env.start();
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  const std::size_t before = env.all().size();
  env.set_context(ChatContext{"tok-2", std::nullopt, 2, Branch::Prod});
  env.chat.post(7, 1, "for the old account");

  // The next pass seeds for the new account and holds its receive.
  ASSERT_TRUE(env.api.wait_for(test::kChatConversationsPath, 2, kWait));
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  EXPECT_EQ(env.all().size(), before);
  const auto seeds = env.api.requests_for(test::kChatConversationsPath);
  EXPECT_EQ(seeds.back().header("authorization"), "Bearer tok-2");
  EXPECT_EQ(env.api.requests_for(test::kChatReceivePath).back().header("authorization"), "Bearer tok-2");
  EXPECT_EQ(env.clock.pauses(), 0u);

  // A sign-out during a held receive drops it the same way, and then asks for a sign-in.
  env.set_context(fail(ChatContextError::NotSignedIn));
  env.chat.post(7, 2, "for the signed-out account");
  EXPECT_EQ(env.wait_event(before + 1).payload, kRelogin);
  for (const auto& e : env.all()) EXPECT_NE(e.name, "chat-incoming");
}

TEST(ChatPoller, MessagesOfOtherPlayersAndIdsThePageCannotHoldAreNotDelivered) {
  PollerEnv env;
  env.sign_in(1, "tok-1");
  env.api.script_once(test::kChatReceivePath, Reply::json({{"branch", "prod"},
                                                           {"messages",
                                                            {message(10, 2, 1), message(11, 3, 4, "not yours"),
                                                             message(9007199254740993, 2, 1), message(12, 1, 2)}},
                                                           {"cursor", 12}}));
  env.api.script_once(test::kChatReceivePath,
                      Reply::json({{"branch", "prod"}, {"messages", {message(13, 3, 4)}}, {"cursor", 13}}));
  env.start();
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  std::vector<std::int64_t> delivered;
  for (const auto& e : env.all()) {
    if (e.name != "chat-incoming") continue;
    for (const auto& m : e.payload) delivered.push_back(m["message_id"]);
  }
  EXPECT_EQ(delivered, (std::vector<std::int64_t>{10, 12}));
  // The cursor still moves past what was dropped.
  EXPECT_EQ(env.receive_cursors().back(), "13");
}

TEST(ChatPoller, SurvivesABackendThatDropsTheAnswerOrIsGone) {
  PollerEnv env;
  env.sign_in(1, "tok-1");
  Reply cut = Reply::json({{"branch", "prod"}, {"messages", {message(1, 2, 1)}}, {"cursor", 1}});
  cut.drop_after_bytes = 10;
  env.api.script_once(test::kChatReceivePath, cut);
  env.start();
  EXPECT_EQ(env.wait_event(1).payload, kDisconnected);
  EXPECT_EQ(env.clock.wait_pause(1), 1s);
  EXPECT_EQ(warn_count("chat poller: receive failed: "), 1u);

  // The backend goes away: the seed is not repeated, the receives fail and back off.
  env.chat.release_held();
  env.api.stop();
  env.clock.release(1);
  EXPECT_EQ(env.clock.wait_pause(2), 2s);
  env.clock.release(2);
  EXPECT_EQ(env.clock.wait_pause(3), 4s);
  EXPECT_EQ(env.wait_event(3).payload, kDisconnected);
  EXPECT_EQ(warn_count("chat poller: receive failed: "), 3u);
  EXPECT_EQ(warn_count("chat poller: cursor seed failed: "), 0u);
}

// Nine messages of 1 MiB make a receive batch over the chat client's 8 MiB cap: asked for again
// with the same cursor it would fail the same way at every back-off, and chat would stay
// disconnected for good. The poller moves on to the newest message the conversation list names
// (the page gets that message, and reads the rest from the conversation's history); while the
// list names nothing newer it backs off as after any failed receive.
TEST(ChatPoller, ABatchOverTheBodyCapIsPassedOverInsteadOfAskedForAgainForEver) {
  PollerEnv env;
  env.sign_in(1, "tok-1");
  const std::string big(1u << 20, 'a');
  std::int64_t last = 0;
  for (int i = 0; i < 9; ++i) last = env.chat.post(2, 1, big);
  const auto empty_list = Reply::json({{"branch", "prod"}, {"conversations", nlohmann::json::array()}});
  env.api.script_once(test::kChatConversationsPath, empty_list);  // seeded before the messages came
  env.api.script_once(test::kChatConversationsPath, empty_list);  // a list that names nothing newer
  env.start();

  EXPECT_EQ(env.wait_event(1).payload, kDisconnected);
  EXPECT_EQ(env.clock.wait_pause(1), 1s);
  env.clock.release(1);
  const auto incoming = env.wait_event(2);
  EXPECT_EQ(incoming.name, "chat-incoming");
  ASSERT_EQ(incoming.payload.size(), 1u);
  EXPECT_EQ(incoming.payload[0]["message_id"], last);
  ASSERT_TRUE(env.chat.wait_held(1, kWait));
  EXPECT_EQ(env.receive_cursors(), (std::vector<std::string>{"0", "0", std::to_string(last)}));
  EXPECT_EQ(warn_count("chat poller: receive failed: "), 2u);
  EXPECT_EQ(warn_count("chat poller: a batch over the cap was passed over"), 1u);

  // Chat goes on from there.
  const auto id = env.chat.post(2, 1, "after");
  EXPECT_EQ(env.wait_event(3).payload, kConnected);
  const auto next = env.wait_event(4);
  EXPECT_EQ(next.name, "chat-incoming");
  EXPECT_EQ(next.payload[0]["message_id"], id);
  EXPECT_EQ(env.clock.pauses(), 1u);
}

TEST(ChatPoller, AReceiveThatHangsEndsAtTheChatClientsLimit) {
  PollerEnv env;
  env.sign_in(1, "tok-1");
  Reply hang = Reply::json({{"branch", "prod"}});
  hang.delay = 120s;
  env.api.script_once(test::kChatReceivePath, hang);
  env.start();
  // The chat client gives up after 35 s; the test waits longer than that for it.
  EXPECT_EQ(env.wait_event(1, 120s).payload, kDisconnected);
  EXPECT_EQ(env.clock.wait_pause(1), 1s);
  const auto logs = test::LogCapture::get().records();
  bool timed_out = false;
  for (const auto& r : logs) timed_out = timed_out || r.message.find("timed out") != std::string::npos;
  EXPECT_TRUE(timed_out);
}

TEST(ChatPoller, WithARealSignInMessagesReachEveryWindowAndASignOutAsksForANewOne) {
  test::TempHome home;
  DevBackend api;
  test::AuthRoutes auth(api);
  ChatBackend chat(api);
  test::ScopedEnv base("VANTOREL_CHAT_API_BASE", api.base_url());
  auth.add_default_accounts();
  test::LauncherApp app;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;
  app.set_event_sink([&](std::string_view label, std::string_view name, const nlohmann::ordered_json& payload) {
    EXPECT_EQ(label, "");  // sent to every window, not to one
    std::lock_guard lk(mu);
    events.push_back({std::string(name), payload});
    cv.notify_all();
  });
  auto wait_event = [&](std::size_t n) {
    std::unique_lock lk(mu);
    EXPECT_TRUE(cv.wait_for(lk, kWait, [&] { return events.size() >= n; })) << n;
    return events.size() >= n ? events[n - 1] : Event{};
  };
  for (const char* email : {"b@b.c", "a@b.c"}) {
    auto r = test::dispatch(app, "player_login", {{"email", email}, {"password", "pw"}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  chat.add_player(auth.token_of(1001), 1001);
  chat.add_player(auth.token_of(1002), 1002);

  StepClock clock;
  std::thread loop([&] {
    chat::ChatPoller poller([&app] { return chat::branch_context(app); },
                            [&app](std::string_view name, const nlohmann::ordered_json& p) { app.emit(name, p); },
                            clock);
    poller.run();
  });
  ASSERT_TRUE(chat.wait_held(1, kWait));
  EXPECT_EQ(api.requests_for(test::kChatReceivePath).back().header("authorization"), "Bearer " + auth.token_of(1001));
  const auto id = chat.post(1002, 1001, "hi");
  EXPECT_EQ(wait_event(1).payload, kConnected);
  const auto incoming = wait_event(2);
  EXPECT_EQ(incoming.name, "chat-incoming");
  EXPECT_EQ(incoming.payload[0]["message_id"], id);

  // The player switches to the other account while a receive is held: the next one uses its token.
  ASSERT_TRUE(chat.wait_held(1, kWait));
  ASSERT_TRUE(test::dispatch(app, "switch_player_account", {{"playerId", 1002}}).ok());
  chat.post(1002, 1001, "for the account no longer active");
  ASSERT_TRUE(api.wait_for(test::kChatConversationsPath, 2, kWait));
  ASSERT_TRUE(chat.wait_held(1, kWait));
  EXPECT_EQ(api.requests_for(test::kChatReceivePath).back().header("authorization"), "Bearer " + auth.token_of(1002));

  // Signing both accounts out ends chat until the next sign-in.
  ASSERT_TRUE(test::dispatch(app, "player_logout").ok());
  ASSERT_TRUE(test::dispatch(app, "player_logout").ok());
  chat.release_held();
  EXPECT_EQ(wait_event(3).payload, kRelogin);
  EXPECT_EQ(clock.wait_pause(1), 5000ms);
  {
    std::lock_guard lk(mu);
    std::size_t incoming_events = 0;
    for (const auto& e : events) incoming_events += e.name == "chat-incoming";
    EXPECT_EQ(incoming_events, 1u);
  }
  clock.stop();
  chat.release_held();
  loop.join();
}
