// fetch_news against the dev backend: the request and its language, the answer with rewritten
// addresses, the retry after sends that got no answer, and the failures that end at once.
#include <gtest/gtest.h>

#include "desktop/headless.h"
#include "net/http.h"
#include "news/news.h"
#include "support/dev_backend.h"
#include "support/dispatch.h"
#include "support/launcher_app.h"
#include "support/news_backend.h"
#include "support/settings_env.h"
#include "util/system_language.h"

using namespace vl;
using namespace std::chrono_literals;
using test::DevBackend;
using test::LogCapture;
using test::LogRecord;
using test::Reply;

namespace {

// Log records are matched on their exact target: kNews for lines the fetch writes itself, kCore
// for those of the command around it.
constexpr const char* kNews = "vantorel_launcher_lib::news";
constexpr const char* kCore = "vantorel_launcher_lib";

// Members are built top to bottom and destroyed in reverse, so the backend exists before the
// routes that refer to it and outlives the app that sends to it.
struct NewsEnv {
  test::TempHome home;
  DevBackend backend;
  test::NewsRoutes routes{backend};
  // Optional because the address is known only in the constructor body, once the backend can be
  // asked for it.
  std::optional<test::ScopedEnv> base;
  test::LauncherApp app;

  explicit NewsEnv(std::optional<std::string> news_base = std::nullopt) {
    // An empty string is still a value, so NewsEnv(std::string("")) sets an empty base; only
    // nullopt falls back to the backend's address.
    base.emplace("VANTOREL_NEWS_API_BASE", news_base.value_or(backend.base_url()));
    // Drops what starting the app logged, so that later counts cover the test's own calls.
    LogCapture::get().clear();
  }
  Result<Json> fetch(Json args = Json::object()) { return test::dispatch(app, "fetch_news", std::move(args)); }
};

// rfind with position 0 can match only at the start, which makes it a prefix test. Level and
// target must be equal.
bool logged(spdlog::level::level_enum level, const std::string& target, const std::string& prefix) {
  for (const auto& r : LogCapture::get().records()) {
    if (r.level == level && r.target == target && r.message.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Looks at the text alone, whatever the level or target, so an expected count of zero rules the
// line out everywhere. Each comparison adds 0 or 1.
std::size_t count_prefix(const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& r : LogCapture::get().records()) n += r.message.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(NewsFeed, LanguageOfTheRequestTable) {
  NewsEnv env;
  test::ScopedEnv sys("LANGUAGE", std::string("de_DE"));
  // LANGUAGE counts only under a locale other than C.
  test::ScopedEnv locale("LC_ALL", std::string("en_US.UTF-8"));
  struct Case {
    Json args;
    std::string query;     // as sent
    std::string log_lang;  // as logged
  };
  // A missing and a null language both fall back to the system's, while an empty one is sent as it
  // is. The query uses form encoding: a space becomes + and ~ becomes %7E. In the log a newline
  // turns into the four characters \x0a, which keeps the record on one line.
  const Case cases[] = {
      {Json::object(), "lang=de", "de"},
      {{{"lang", nullptr}}, "lang=de", "de"},
      {{{"lang", "fr"}}, "lang=fr", "fr"},
      {{{"lang", ""}}, "lang=", ""},
      {{{"lang", "pt BR"}}, "lang=pt+BR", "pt BR"},
      {{{"lang", "日本"}}, "lang=%E6%97%A5%E6%9C%AC", "日本"},
      {{{"lang", "a&b=c/~"}}, "lang=a%26b%3Dc%2F%7E", "a&b=c/~"},
      {{{"lang", "x\ny"}}, "lang=x%0Ay", "x\\x0ay"},
  };
  // The first two rows rest on de_DE being reduced to de, so a different system language stops the
  // test here instead of failing them misleadingly.
  ASSERT_EQ(system_language(), "de");
  for (const auto& c : cases) {
    // Requests and records are emptied for each row, otherwise the counts of exactly one would add
    // up over the table.
    env.backend.clear_requests();
    LogCapture::get().clear();
    auto r = env.fetch(c.args);
    ASSERT_TRUE(r.ok()) << c.args.dump() << ": " << r.error();
    auto sent = env.backend.requests_for(test::kNewsRoute);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, c.query);
    // The news request carries neither the account's nor the branch's token.
    EXPECT_FALSE(sent[0].header("authorization").has_value());
    EXPECT_FALSE(sent[0].header("x-vantorel-branch-token").has_value());
    // The logged address holds the encoded query, while the lang= beside it shows the readable
    // value: lang=pt+BR next to pt BR.
    const std::string url = env.backend.base_url() + "/api/news/published?" + c.query;
    EXPECT_EQ(LogCapture::get().count({kCore, spdlog::level::info, "fetch_news: invoked (lang=" + c.log_lang + ")"}),
              1u);
    EXPECT_EQ(LogCapture::get().count(
                  {kNews, spdlog::level::info, "fetch_published: GET " + url + " (lang=" + c.log_lang + ")"}),
              1u);
  }
  // A number is refused, not turned into text.
  EXPECT_FALSE(env.fetch({{"lang", 5}}).ok());
}

TEST(NewsFeed, AnswersTheListWithAddressesPointingAtTheBackend) {
  NewsEnv env;
  // The ids 3, 1, 2 are neither rising nor falling, so sorting by id in either direction would
  // show in the answer.
  env.routes.set_news("en",
                      Json::array({
                          test::news_json(3, "Third", "<a href='/n/3'>x</a><img src=\"/m/3.png\">", "/m/3.png", 9),
                          test::news_json(1, "First", "<a href='https://o/x'>y</a>", "javascript:alert(1)"),
                          test::news_json(2, "Second", "", std::nullopt),
                      }));
  auto r = env.fetch({{"lang", "en"}});
  ASSERT_TRUE(r.ok()) << r.error();
  const auto B = env.backend.base_url();
  ASSERT_EQ(r->size(), 3u);
  // the backend's order, all nine keys in order
  EXPECT_EQ((*r)[0]["id"], 3);
  EXPECT_EQ((*r)[1]["id"], 1);
  EXPECT_EQ((*r)[2]["id"], 2);
  // Comparing the collected keys as a list catches a missing, an extra and a misplaced key in one
  // check.
  std::vector<std::string> keys;
  for (const auto& [k, _] : (*r)[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "content_html", "image_path", "image_id", "published",
                                            "sort_order", "created_at", "updated_at"}));
  // Addresses that start with a slash get the backend's address in front, inside single and double
  // quotes alike, and the quotes stay as they were.
  EXPECT_EQ((*r)[0]["content_html"], "<a href='" + B + "/n/3'>x</a><img src=\"" + B + "/m/3.png\">");
  EXPECT_EQ((*r)[0]["image_path"], B + "/m/3.png");
  EXPECT_EQ((*r)[0]["image_id"], 9);
  EXPECT_TRUE((*r)[1]["image_path"].is_null());  // not a picture address the page may load
  EXPECT_TRUE((*r)[2]["image_path"].is_null());
  EXPECT_TRUE((*r)[2]["image_id"].is_null());
  // The prefix stops after the language because the rest of the line is not fixed by this test.
  EXPECT_TRUE(logged(spdlog::level::info, kNews, "fetch_published: returned 3 items (lang=en, "));

  // the built-in languages come with pictures the backend serves
  auto de = env.fetch({{"lang", "de"}});
  ASSERT_TRUE(de.ok()) << de.error();
  ASSERT_FALSE(de->empty());
  const std::string picture = (*de)[0]["image_path"];
  // Ends the test before the request below if the picture does not lie under the backend's own
  // address.
  ASSERT_EQ(picture.rfind(B + "/media/news/", 0), 0u) << picture;
  net::Request picture_request;
  picture_request.url = picture;
  // Loads the rewritten address exactly as answered, which shows that it leads to a picture and
  // does not merely look right.
  auto got = net::fetch(picture_request);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->header("content-type").value_or(""), "image/svg+xml");
}

TEST(NewsFeed, BaseWithTrailingSlashDoublesItInTheRequestOnly) {
  NewsEnv env;
  // Replaces the base set by NewsEnv. Being declared later, it is also undone first.
  test::ScopedEnv base("VANTOREL_NEWS_API_BASE", env.backend.base_url() + "/");
  // the route matches the path exactly, so the doubled one is answered on its own
  env.backend.script("//api/news/published",
                     Reply::json(Json::array({test::news_json(1, "T", "<img src='/a.png'>", "/b.png")})));
  auto r = env.fetch({{"lang", "en"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // Asks for requests on any path, so a count of one also rules out a second send to the
  // single-slash route.
  auto sent = env.backend.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "//api/news/published");
  // Here the base's trailing slash is dropped before joining; plain joining would have given
  // //b.png.
  EXPECT_EQ((*r)[0]["image_path"], env.backend.base_url() + "/b.png");
  EXPECT_EQ((*r)[0]["content_html"], "<img src='" + env.backend.base_url() + "/a.png'>");
}

TEST(NewsFeed, SendsThatGetNoAnswerAreRetriedUpToThreeTimes800msApart) {
  NewsEnv env;
  // Stands between the launcher and the backend and closes as many connections as it is told to,
  // which the launcher sees as sends without an answer.
  test::ClosingFront front(env.backend.port());
  test::ScopedEnv base("VANTOREL_NEWS_API_BASE", front.base_url());

  // two lost sends, then an answer
  front.close_next(2);
  auto r = env.fetch({{"lang", "en"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->empty());
  auto at = front.accepted();
  // Two closed connections and the one that was answered.
  ASSERT_EQ(at.size(), 3u);
  // Only the lower bound is checked, since a slow machine may stretch the pauses.
  for (std::size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 800ms);
  EXPECT_EQ(count_prefix("fetch_published: transient send error (attempt 1): "), 1u);
  EXPECT_EQ(count_prefix("fetch_published: transient send error (attempt 2): "), 1u);
  // The final warning belongs to a fetch that gives up, so it must be absent when the third send
  // succeeds.
  EXPECT_EQ(count_prefix("fetch_published: network error: "), 0u);

  // three lost sends: the third is the end
  LogCapture::get().clear();
  front.close_next(3);
  auto lost = env.fetch({{"lang", "en"}});
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().rfind("HTTP error: ", 0), 0u) << lost.error();
  // The front's list keeps growing over the test: three connections from the first fetch and three
  // from this one.
  EXPECT_EQ(front.accepted().size(), 6u);
  EXPECT_TRUE(logged(spdlog::level::warn, kNews, "fetch_published: network error: "));
  EXPECT_EQ(LogCapture::get().count({kCore, spdlog::level::warn, "fetch_news: failed: " + lost.error()}), 1u);
  // Of the six connections only the third got through to the backend.
  EXPECT_EQ(env.backend.count(test::kNewsRoute), 1u);
}

TEST(NewsFeed, FailuresThatEndAtOnceTable) {
  NewsEnv env;
  struct Case {
    const char* name;
    Reply reply;
    std::string answer_prefix;
    // Set for the two status errors. Null means that the row makes no claim about such a warning.
    const char* warn;  // the fetch's own warning, if any
  };
  // The body is over 4000 characters long but the connection drops after 100 bytes, so an answer
  // begins and never completes.
  Reply cut = Reply::json(Json::array({test::news_json(1, "T", std::string(4000, 'x'))}));
  cut.drop_after_bytes = 100;
  // Has no query on purpose: the expected text closes the bracket right after the path, so the
  // error must leave ?lang=en out.
  const std::string url = env.backend.base_url() + "/api/news/published";
  const Case cases[] = {
      {"404", Reply::json(Json::object(), 404),
       "HTTP error: HTTP status client error (404 Not Found) for url (" + url + ")", "fetch_published: HTTP error: "},
      {"500", Reply::text("boom", 500),
       "HTTP error: HTTP status server error (500 Internal Server Error) for url (" + url + ")",
       "fetch_published: HTTP error: "},
      {"object", Reply::json(Json::object()), "HTTP error: error decoding response body", nullptr},
      {"text", Reply::text("hello"), "HTTP error: error decoding response body", nullptr},
      {"bad item", Reply::text(R"([{"id":1,"id":1}])"), "HTTP error: error decoding response body", nullptr},
      {"cut body", cut, "HTTP error: error reading response body", nullptr},
  };
  for (const auto& c : cases) {
    env.backend.clear_requests();
    LogCapture::get().clear();
    // The scripted reply serves one request, so a retry would raise the count checked below.
    env.backend.script_once(test::kNewsRoute, c.reply);
    auto r = env.fetch({{"lang", "en"}});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().rfind(c.answer_prefix, 0), 0u) << c.name << ": " << r.error();
    EXPECT_EQ(env.backend.count(test::kNewsRoute), 1u) << c.name;
    EXPECT_EQ(LogCapture::get().count({kCore, spdlog::level::warn, "fetch_news: failed: " + r.error()}), 1u) << c.name;
    EXPECT_EQ(count_prefix("fetch_published: transient"), 0u) << c.name;
    if (c.warn) {
      EXPECT_TRUE(logged(spdlog::level::warn, kNews, c.warn)) << c.name;
    }
  }
  // an empty list is an answer
  env.backend.script_once(test::kNewsRoute, Reply::text(" [ ] "));
  // The records of the last failing row must not mix with the success checked next.
  LogCapture::get().clear();
  auto empty = env.fetch({{"lang", "en"}});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(logged(spdlog::level::info, kNews, "fetch_published: returned 0 items (lang=en, "));
}

TEST(NewsFeed, AnAddressThatDoesNotParseSendsNothing) {
  // The empty base leaves no scheme or host to build an address from, so the failure comes before
  // a connection is tried.
  NewsEnv env(std::string(""));
  auto r = env.fetch({{"lang", "en"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("URL build error: ", 0), 0u) << r.error();
  EXPECT_EQ(LogCapture::get().count({kCore, spdlog::level::warn, "fetch_news: failed: " + r.error()}), 1u);
  EXPECT_TRUE(env.backend.requests().empty());
}
