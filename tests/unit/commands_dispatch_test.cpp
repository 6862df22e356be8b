/*
 * Drives the path a front-end command takes: its name is looked up in a CommandTable, its JSON
 * arguments become typed C++ parameters, its body runs at once or as a task, and the Result comes
 * back through the reply held by the Invoke. Tests that need one answer at a time use a helper
 * that turns the reply into a blocking wait. Those about concurrent tasks build their own Invokes,
 * so that several calls are open together. The closing tests cover registration, which must refuse
 * a name the dispatch could not find.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "commands/dispatch.h"
#include "desktop/headless.h"

using namespace vl;

namespace {

// A table shaped like the launcher's, with bodies that echo what they were given.
CommandTable sample_table() {
  CommandTable t;
  t.add(make_command<std::int64_t>("set_unread_badge", Runs::AtOnce, {"count"},
                                   [](desktop::App&, std::int64_t count) -> Result<Json> { return Json(count); }));
  t.add(make_command<double, double>("show_toast_window", Runs::AtOnce, {"width", "height"},
                                     [](desktop::App&, double w, double h) -> Result<Json> {
                                       return Json::array({w, h});
                                     }));
  // An optional parameter makes its key optional: a missing key and an explicit null both reach
  // the body as nullopt, while a value of the wrong type, such as "7", is still an error.
  t.add(make_command<std::optional<std::int64_t>>("focus_main_from_toast", Runs::AtOnce, {"peerId"},
                                                  [](desktop::App&, std::optional<std::int64_t> peer) -> Result<Json> {
                                                    return peer ? Json(*peer) : Json("none");
                                                  }));
  t.add(make_command<std::int64_t, std::optional<std::int64_t>>(
      "chat_history", Runs::Task, {"peerId", "before"},
      [](desktop::App&, std::int64_t peer, std::optional<std::int64_t> before) -> Result<Json> {
        return Json::array({peer, before ? Json(*before) : Json(nullptr)});
      }));
  // Three required parameters, so that a call can be wrong in several ways at once. With
  // {"recipientId": true} the error names recipientId, the first in the list, and not the missing
  // text or clientId.
  t.add(make_command<std::int64_t, std::string, std::string>(
      "chat_send", Runs::Task, {"recipientId", "text", "clientId"},
      [](desktop::App&, std::int64_t, std::string, std::string) -> Result<Json> { return Json(nullptr); }));
  // Fails even for valid input. The answer to true is therefore the body's own error without the
  // "invalid args" prefix, and the different error for 1 shows that arguments are checked before
  // the body runs.
  t.add(make_command<bool>("set_close_to_tray", Runs::AtOnce, {"enabled"},
                           [](desktop::App&, bool) -> Result<Json> { return fail("I/O error: disk full"); }));
  t.add(make_command<>("get_branch", Runs::Task, {}, [](desktop::App&) -> Result<Json> { return Json("prod"); }));
  return t;
}

// The answer starts as a failure, so a call that was not handled cannot be mistaken for a success.
struct Call {
  bool handled = false;
  Result<Json> answer = fail("no answer");
};

// Sends one command and blocks until its reply has arrived, so tests treat AtOnce and Task
// commands alike. A handled command that never replied would hang the test here, and a second
// reply would make set_value throw.
Call call(desktop::App& app, const CommandTable& table, std::string cmd, const std::string& args) {
  std::promise<Result<Json>> done;
  auto fut = done.get_future();
  Invoke inv{cmd, Json::parse(args), "main", [&done](Result<Json> r) { done.set_value(std::move(r)); }};
  Call c;
  c.handled = invoke_dispatch(app, inv, table);
  // Waits only when the command was found; for an unknown name there is no answer to wait for.
  if (c.handled) c.answer = fut.get();
  return c;
}

}  // namespace

TEST(Dispatch, NamesMatchExactly) {
  desktop::HeadlessApp app;
  auto table = sample_table();
  // Near misses in case, length and trailing space. "get_bran" has 8 bytes, the shortest length a
  // table accepts, so it has to be turned down by comparing the name and not by its length.
  for (std::string name : {"Get_branch", "get_branch ", "", "get_bran", "GET_BRANCH", "chat_history_x",
                           "a_name_that_is_far_too_long_to_be_one"}) {
    EXPECT_FALSE(call(app, table, name, "{}").handled) << name;
  }
  EXPECT_EQ(command_not_found("get_branch "), "Command get_branch  not found");
  auto c = call(app, table, "get_branch", R"({"lang": "de"})");  // an extra key is ignored
  ASSERT_TRUE(c.handled);
  EXPECT_EQ(c.answer.value(), "prod");
}

TEST(Dispatch, ArgumentRulesTable) {
  desktop::HeadlessApp app;
  auto table = sample_table();
  // Each row sets either answer or error, and the loop reads error whenever answer is empty. The
  // integer rows sit on the edges of int64: 9223372036854775808 is 2^63, one above the maximum,
  // while its negative is exactly the minimum and is accepted.
  struct Case {
    std::string cmd, args;
    std::optional<std::string> answer;  // compact JSON of a success
    std::optional<std::string> error;
  } cases[] = {
      {"set_unread_badge", R"({"count": 3})", "3", {}},
      {"set_unread_badge",
       R"({"count": 3.0})",
       {},
       "invalid args `count` for command `set_unread_badge`: invalid type: floating point `3.0`, expected i64"},
      {"set_unread_badge",
       R"({"count": 9223372036854775808})",
       {},
       "invalid args `count` for command `set_unread_badge`: invalid value: integer `9223372036854775808`, expected "
       "i64"},
      {"set_unread_badge", R"({"count": -9223372036854775808})", "-9223372036854775808", {}},
      {"set_unread_badge",
       R"({"count": "3"})",
       {},
       "invalid args `count` for command `set_unread_badge`: invalid type: string \"3\", expected i64"},
      {"set_unread_badge",
       R"({"count": null})",
       {},
       "invalid args `count` for command `set_unread_badge`: invalid type: null, expected i64"},
      {"set_unread_badge",
       R"({})",
       {},
       "invalid args `count` for command `set_unread_badge`: command set_unread_badge missing required key count"},
      {"show_toast_window", R"({"width": 200, "height": 1.5})", "[200.0,1.5]", {}},
      {"focus_main_from_toast", R"({})", "\"none\"", {}},
      {"focus_main_from_toast", R"({"peerId": null})", "\"none\"", {}},
      {"focus_main_from_toast", R"({"peerId": 7})", "7", {}},
      {"focus_main_from_toast",
       R"({"peerId": "7"})",
       {},
       "invalid args `peerId` for command `focus_main_from_toast`: invalid type: string \"7\", expected i64"},
      {"chat_history", R"({"peerId": 5})", "[5,null]", {}},
      {"chat_history",
       R"({"before": 5})",
       {},
       "invalid args `peerId` for command `chat_history`: command chat_history missing required key peerId"},
      {"chat_send",
       R"({"recipientId": true})",
       {},
       "invalid args `recipientId` for command `chat_send`: invalid type: boolean `true`, expected i64"},
      {"set_close_to_tray",
       R"({"enabled": 1})",
       {},
       "invalid args `enabled` for command `set_close_to_tray`: invalid type: integer `1`, expected a boolean"},
      {"set_close_to_tray", R"({"enabled": true})", {}, "I/O error: disk full"},
  };
  for (const auto& c : cases) {
    auto r = call(app, table, c.cmd, c.args);
    ASSERT_TRUE(r.handled) << c.cmd;
    if (c.answer) {
      ASSERT_TRUE(r.answer.ok()) << c.cmd << " " << c.args << ": " << r.answer.error();
      // Compared as text, which tells 200.0 from 200: the integer width sent to show_toast_window
      // must come back as a double.
      EXPECT_EQ(r.answer.value().dump(), *c.answer) << c.cmd << " " << c.args;
    } else {
      ASSERT_FALSE(r.answer.ok()) << c.cmd << " " << c.args;
      EXPECT_EQ(r.answer.error(), *c.error);
    }
  }
}

TEST(Dispatch, TasksRunOffTheCallingThreadAndAnswerInAnyOrder) {
  desktop::HeadlessApp app;
  CommandTable t;
  // Guards both release_first and order, which the bodies and the replies touch from other
  // threads.
  std::mutex mu;
  std::condition_variable cv;
  bool release_first = false;
  t.add(make_command<std::int64_t>("slow_or_fast", Runs::Task, {"id"},
                                   [&](desktop::App&, std::int64_t id) -> Result<Json> {
                                     if (id == 1) {
                                       // The lock ends with this block, before the body returns,
                                       // because the reply to this call takes the same mutex.
                                       std::unique_lock lk(mu);
                                       cv.wait(lk, [&] { return release_first; });
                                     }
                                     return Json(id);
                                   }));
  std::vector<std::int64_t> order;
  std::promise<void> both;
  auto reply = [&](Result<Json> r) {
    std::lock_guard lk(mu);
    order.push_back(r.value().get<std::int64_t>());
    // Only id 2 can get here first, since id 1 waits for the flag set below. That makes the order
    // {2, 1} certain and not a matter of timing.
    if (order.size() == 1) {
      release_first = true;
      cv.notify_all();
    }
    if (order.size() == 2) both.set_value();
  };
  Invoke a{"slow_or_fast", Json{{"id", 1}}, "main", reply};
  Invoke b{"slow_or_fast", Json{{"id", 2}}, "main", reply};
  ASSERT_TRUE(invoke_dispatch(app, a, t));  // returns while the first task still waits
  ASSERT_TRUE(invoke_dispatch(app, b, t));
  both.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 1}));
}

TEST(Dispatch, ABodyThatThrowsStillAnswersItsCall) {
  desktop::HeadlessApp app;
  CommandTable t;
  t.add(make_command<>("throws_in_a_task", Runs::Task, {},
                       [](desktop::App&) -> Result<Json> { throw std::runtime_error("out of room"); }));
  t.add(make_command<>("throws_at_once", Runs::AtOnce, {},
                       [](desktop::App&) -> Result<Json> { throw std::runtime_error("out of room"); }));
  for (const char* name : {"throws_in_a_task", "throws_at_once"}) {
    auto c = call(app, t, name, "{}");
    ASSERT_TRUE(c.handled) << name;
    ASSERT_FALSE(c.answer.ok()) << name;
    EXPECT_EQ(c.answer.error(), std::string("command ") + name + " failed: out of room");
  }
  // The worker survived: the next task is answered too.
  auto again = call(app, t, "throws_in_a_task", "{}");
  // The point is that call() returned at all; without a living worker it would still be waiting
  // for the reply.
  EXPECT_FALSE(again.answer.ok());
}

TEST(Dispatch, ABurstOfWaitingTasksDoesNotHoldUpAQuickOne) {
  // At start the front end sends several commands that wait on the network for many seconds;
  // one that only reads a file must still be answered while they wait.
  desktop::HeadlessApp app;
  CommandTable t;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  t.add(make_command<>("waits_for_the_network", Runs::Task, {}, [&](desktop::App&) -> Result<Json> {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return released; });
    return Json(nullptr);
  }));
  t.add(make_command<>("get_branch", Runs::Task, {}, [](desktop::App&) -> Result<Json> { return Json("prod"); }));

  // All eight bodies stay blocked until released is set, so get_branch can answer in time only if
  // a ninth task can run beside them.
  constexpr int kWaiting = 8;
  std::vector<std::future<Result<Json>>> waiting;
  std::vector<std::shared_ptr<std::promise<Result<Json>>>> replies;
  for (int i = 0; i < kWaiting; ++i) {
    // A promise cannot be copied. Sharing it lets the reply be copied and keeps the promise alive
    // for as long as a copy of the reply exists.
    auto p = std::make_shared<std::promise<Result<Json>>>();
    waiting.push_back(p->get_future());
    Invoke inv{"waits_for_the_network", Json::object(), "main", [p](Result<Json> r) { p->set_value(std::move(r)); }};
    ASSERT_TRUE(invoke_dispatch(app, inv, t));
  }
  auto quick = std::make_shared<std::promise<Result<Json>>>();
  auto answer = quick->get_future();
  Invoke inv{"get_branch", Json::object(), "main", [quick](Result<Json> r) { quick->set_value(std::move(r)); }};
  ASSERT_TRUE(invoke_dispatch(app, inv, t));
  // The result is kept and asserted only at the end: a failed ASSERT returns from the test, and
  // doing that here would leave eight bodies blocked on a mutex and condition variable that no
  // longer exist.
  const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::lock_guard lk(mu);
    released = true;
  }
  cv.notify_all();
  for (auto& w : waiting) w.wait();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get().value(), "prod");
}

TEST(CommandTable, NamesTheDispatchCanFindAreAccepted) {
  desktop::HeadlessApp app;
  CommandTable t;
  // The two ends of the accepted range, 8 and 25 bytes, each registered and then actually called.
  for (const std::string& name : {std::string("abcdefgh"), std::string(25, 'z')}) {
    t.add(make_command<>(name, Runs::AtOnce, {}, [name](desktop::App&) -> Result<Json> { return Json(name); }));
    auto c = call(app, t, name, "{}");
    ASSERT_TRUE(c.handled) << name;
    EXPECT_EQ(c.answer.value(), name);
  }
}

TEST(CommandTable, ARegistrationTheDispatchCouldNotServeEndsTheProcessNamingTheCommand) {
  // Earlier tests of this program leave runtime threads behind: the child re-runs the program
  // up to this test rather than forking a process with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::vector<std::string> names;
    // A regular expression matched against what the dying child writes to stderr, hence `z{26}`
    // for 26 letters z. In the first row another name stands between the duplicates, so comparing
    // neighbours alone would not catch it.
    std::string message;
  } cases[] = {
      {{"get_branch", "set_branch", "get_branch"}, "command table: command `get_branch` is registered twice"},
      {{"get_bran", "get_bran"}, "command table: command `get_bran` is registered twice"},
      {{"get_brn"}, "command table: command `get_brn` is not 8 to 25 bytes long"},
      {{""}, "command table: command `` is not 8 to 25 bytes long"},
      {{std::string(26, 'z')}, "command table: command `z{26}` is not 8 to 25 bytes long"},
  };
  for (const auto& c : cases) {
    // The table is built inside the statement, so the process that ends is the child. If every add
    // returned, the child would live to the end of the block and the check would fail.
    EXPECT_DEATH(
        {
          CommandTable t;
          for (const auto& name : c.names) {
            t.add(make_command<>(name, Runs::Task, {}, [](desktop::App&) -> Result<Json> { return Json(nullptr); }));
          }
        },
        c.message)
        << c.names.front();
  }
}
