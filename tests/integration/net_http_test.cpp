// The HTTP client against a real loopback server: request shapes, redirects and what they may
// carry, streaming, and the kind and text of each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/http.h"
#include "support/dev_backend.h"

namespace {

using namespace std::chrono_literals;
using vl::net::ErrorKind;
using vl::net::Request;
using vl::test::DevBackend;
using vl::test::Reply;

// The default limit is far above what a loopback answer needs, so it only keeps a hanging test
// from blocking the run.
Request get(std::string url, std::chrono::milliseconds limit = 20s) {
  Request r;
  r.url = std::move(url);
  r.total_timeout = limit;
  return r;
}

// Checks both ends of one exchange: what the client makes of the answer and what the server
// received. The query travels separately from the path, so a script for "/echo" also serves
// "/echo?a=1".
TEST(NetHttp, SendsMethodHeadersAndBodyAndCollectsTheAnswer) {
  DevBackend server;
  Reply reply = Reply::json({{"hello", "world"}}, 201);
  reply.headers = {{"X-Answer", "42"}};
  server.script("/echo", reply);

  Request r = get(server.url("/echo?a=1"));
  r.method = "POST";
  r.body = R"({"k":1})";
  r.headers = {{"Content-Type", "application/json"}, {"X-Custom", "v"}};
  auto res = vl::net::fetch(r);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->reason, "Created");
  EXPECT_EQ(res->body, R"({"hello":"world"})");
  // Header names are stored in lower case, as the loop below checks, but a lookup accepts any
  // case.
  EXPECT_EQ(res->header("X-ANSWER"), "42");
  for (const auto& [name, _] : res->headers) {
    EXPECT_EQ(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << name;
  }
  EXPECT_EQ(res->effective_url, server.url("/echo?a=1"));

  auto seen = server.requests_for("/echo");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, "a=1");
  EXPECT_EQ(seen[0].body, R"({"k":1})");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("x-custom"), "v");
  // An "Expect: 100-continue" header would make the client hold back the body until the server
  // answers it, so none may be sent.
  EXPECT_FALSE(seen[0].header("expect").has_value());

  // A body-less POST gets no content type the caller did not ask for.
  Request bare = get(server.url("/echo"));
  bare.method = "POST";
  ASSERT_TRUE(vl::net::fetch(bare).ok());
  // The server has now seen two requests for this path, and the last one is the POST without a
  // body.
  EXPECT_FALSE(server.requests_for("/echo").back().header("content-type").has_value());
}

// fetch reports an error only when no answer arrives; a 404 or 503 is a result with a status.
// error_for_status turns such a result into an error and lets others, like the 204, pass through.
TEST(NetHttp, AnyStatusIsAnAnswerAndErrorForStatusNamesItWithoutTheQuery) {
  DevBackend server;
  server.script("/missing", Reply::json({{"error", "nope"}}, 404));
  server.script("/busy", Reply::empty(503));
  server.script("/empty", Reply::empty(204));

  auto missing = vl::net::fetch(get(server.url("/missing?sig=secret")));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, R"({"error":"nope"})");
  auto e404 = vl::net::error_for_status(std::move(missing));
  ASSERT_FALSE(e404.ok());
  EXPECT_EQ(e404.error().kind, ErrorKind::Status);
  EXPECT_EQ(e404.error().status, 404);
  // The request was made with "?sig=secret", and the text ends at the path, so a signature in a
  // query does not get into messages or logs.
  EXPECT_EQ(e404.error().message, "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
  EXPECT_FALSE(e404.error().transient());

  auto e503 = vl::net::error_for_status(vl::net::fetch(get(server.url("/busy"))));
  ASSERT_FALSE(e503.ok());
  EXPECT_EQ(e503.error().message,
            "HTTP status server error (503 Service Unavailable) for url (" + server.url("/busy") + ")");
  // A 503 may go away by itself and counts as transient, unlike the 404 above, so code that
  // retries can tell them apart.
  EXPECT_TRUE(e503.error().transient());

  auto ok204 = vl::net::error_for_status(vl::net::fetch(get(server.url("/empty"))));
  ASSERT_TRUE(ok204.ok());
  EXPECT_EQ(ok204->status, 204);
}

TEST(NetHttp, ConnectionRefusedIsAConnectError) {
  int port = 0;
  {
    // The server lives only in this scope. Once it is gone nothing listens on its port, and a
    // connection there is refused at once.
    DevBackend gone;
    port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto res = vl::net::fetch(get(url + "?token=abc"));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Connect);
  EXPECT_TRUE(res.error().transient());
  EXPECT_EQ(res.error().message.rfind("error sending request for url (" + url + "): could not connect: ", 0), 0u)
      << res.error().message;
  // The first letter is left out so that both "Connection" and "connection" match.
  EXPECT_NE(res.error().message.find("onnection refused"), std::string::npos) << res.error().message;
  EXPECT_EQ(res.error().message.find("token"), std::string::npos);
}

// One limit spans the whole request. The first path sends nothing for 5 seconds; the second sends
// its head at once and then 20 bytes at 200 ms each, about 4 seconds in all. Both exceed the 700
// ms allowed, and the second would pass if the limit covered only the head.
TEST(NetHttp, TotalTimeLimitCoversHeadAndBody) {
  DevBackend server;
  Reply slow_head = Reply::text("late");
  slow_head.delay = 5s;
  server.script("/slow-head", slow_head);
  // The head comes at once, the body trickles for longer than the limit.
  Reply slow_body = Reply::text(std::string(20, 'x'));
  slow_body.chunk_bytes = 1;
  slow_body.chunk_interval = 200ms;
  server.script("/slow-body", slow_body);

  for (const char* path : {"/slow-head", "/slow-body"}) {
    auto started = std::chrono::steady_clock::now();
    auto res = vl::net::fetch(get(server.url(path), 700ms));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(res.ok()) << path;
    EXPECT_EQ(res.error().kind, ErrorKind::Timeout) << res.error().message;
    EXPECT_TRUE(res.error().transient());
    EXPECT_NE(res.error().message.find(server.url(path)), std::string::npos) << res.error().message;
    // Neither answer would be complete by itself much before this bound, so a shorter time shows
    // that the limit ended the transfer.
    EXPECT_LT(took, 4s) << path;
  }
}

// The pauses of 4 seconds between bytes exceed the stall limit of 1 second, while the whole answer
// would take well under the total limit of 60. A timeout can therefore only come from the stall
// limit.
TEST(NetHttp, StallLimitEndsATransferThatStopsMoving) {
  DevBackend server;
  Reply stalled = Reply::text(std::string(4, 'x'));
  stalled.chunk_bytes = 1;
  stalled.chunk_interval = 4s;
  server.script("/stall", stalled);
  Request r = get(server.url("/stall"), 60s);
  r.stall_timeout = 1s;
  auto res = vl::net::fetch(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Timeout) << res.error().message;
}

// The body is 10000 bytes long, but the connection closes after 1000. A short body must be an
// error and not a complete answer, or a truncated download could be taken for a whole one.
TEST(NetHttp, ConnectionDroppedMidBodyIsAReceiveError) {
  DevBackend server;
  Reply drop = Reply::text(std::string(10000, 'a'));
  drop.drop_after_bytes = 1000;
  server.script("/drop", drop);
  auto res = vl::net::fetch(get(server.url("/drop")));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Receive) << res.error().message;
  EXPECT_TRUE(res.error().transient());
  EXPECT_EQ(res.error().message.rfind("error reading response body for url (" + server.url("/drop") + "): ", 0), 0u)
      << res.error().message;

  // Streaming sees the bytes that did arrive before the break.
  std::string got;
  auto streamed = vl::net::fetch_to(get(server.url("/drop")), [&](std::string_view c) {
    got.append(c);
    return true;
  });
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().kind, ErrorKind::Receive);
  // A sink may have received data although the transfer fails in the end, so its caller has to
  // discard or resume what it holds.
  EXPECT_EQ(got, std::string(1000, 'a'));
}

// Covers the ways a streamed transfer can end: completed, ended by the sink and, for a collected
// body, ended by the size cap. The sink answers true to go on and false to stop.
TEST(NetHttp, StreamsToASinkAndStopsWhenAsked) {
  DevBackend server;
  Reply big = Reply::text(std::string(300000, 'z'));
  big.headers = {{"X-Kind", "archive"}};
  server.script("/big", big);

  std::uint64_t bytes = 0;
  // Zero means that the head has not been seen yet; the sink checks this to prove the order of the
  // two callbacks.
  long head_status = 0;
  std::optional<std::string> head_kind;
  auto res = vl::net::fetch_to(
      get(server.url("/big")),
      [&](std::string_view c) {
        EXPECT_NE(head_status, 0) << "the head comes before the body";
        bytes += c.size();
        return true;
      },
      [&](const vl::net::Response& head) {
        head_status = head.status;
        head_kind = head.header("x-kind");
        return true;
      });
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(bytes, 300000u);
  // With a sink the bytes go there only, and the response does not keep a second copy of them.
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(head_kind, "archive");
  EXPECT_EQ(res->content_length(), 300000u);

  auto aborted = vl::net::fetch_to(get(server.url("/big")), [](std::string_view) { return false; });
  ASSERT_FALSE(aborted.ok());
  // Stopping is the caller's own decision, so it has a kind of its own and is not transient; a
  // retry would only repeat it.
  EXPECT_EQ(aborted.error().kind, ErrorKind::Aborted);
  EXPECT_FALSE(aborted.error().transient());

  Request capped = get(server.url("/big"));
  capped.max_body_bytes = 1000;
  auto too_large = vl::net::fetch(capped);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().kind, ErrorKind::TooLarge);
}

// The caller sets no cap, yet the collected body must not grow without bound. The default is
// 16777216 bytes, 16 MiB, which 64 pieces of 256 KiB fill exactly, so the piece after them exceeds
// it.
TEST(NetHttp, ACollectedBodyWithoutACapOfItsOwnGetsTheDefaultCap) {
  DevBackend server;
  // An answer that never ends, in large pieces: only a cap ends the transfer before the
  // request's ten-minute limit.
  Reply endless = Reply::text("v1");
  endless.endless = true;
  endless.chunk_bytes = 256 * 1024;
  endless.chunk_interval = 1ms;
  server.script("/forever", endless);
  auto res = vl::net::fetch(get(server.url("/forever"), 600s));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::TooLarge);
  EXPECT_NE(res.error().message.find("body exceeds the limit of 16777216 bytes"), std::string::npos)
      << res.error().message;
}

// The head callback can end the transfer by answering false. Unlike a sink that answers false,
// this counts as success, which suits a caller that needs only the status and headers.
TEST(NetHttp, StoppingAfterTheHeadDoesNotWaitForAnEndlessBody) {
  DevBackend server;
  Reply endless = Reply::text("v1");
  endless.endless = true;
  server.script("/forever", endless);
  bool sink_called = false;
  auto started = std::chrono::steady_clock::now();
  auto res = vl::net::fetch_to(
      get(server.url("/forever"), 30s),
      [&](std::string_view) {
        sink_called = true;
        return true;
      },
      [](const vl::net::Response&) { return false; });
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(sink_called);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The two servers listen on different ports and so are different origins. Credentials may follow a
// redirect within the origin but must be dropped at the first hop that leaves it, while ordinary
// headers go on.
TEST(NetHttp, FollowsRedirectsAndKeepsSecretsAtHome) {
  DevBackend home;
  DevBackend other;
  other.script("/landing", Reply::text("there"));
  home.script("/here", Reply::text("here"));
  // The target has no host, so it has to be resolved against the URL that was requested.
  home.script("/same", Reply::redirect("/here", 307));
  home.script("/away", Reply::redirect(other.url("/landing"), 302));
  // Back home after a detour: the secrets stay dropped for the rest of the chain.
  other.script("/bounce", Reply::redirect(home.url("/here"), 302));
  home.script("/detour", Reply::redirect(other.url("/bounce"), 302));

  // Two of these are credentials and must be dropped. The third is a control: it shows that the
  // client removes selected headers and not all of them.
  const vl::net::Headers secrets = {
      {"Authorization", "Bearer account-token"}, {"X-Vantorel-Branch-Token", "branch-token"}, {"X-Plain", "kept"}};
  auto with_secrets = [&](std::string url) {
    Request r = get(std::move(url));
    r.headers = secrets;
    return r;
  };

  auto same = vl::net::fetch(with_secrets(home.url("/same")));
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_EQ(same->body, "here");
  EXPECT_EQ(same->effective_url, home.url("/here"));
  auto at_home = home.requests_for("/here").back();
  EXPECT_EQ(at_home.header("authorization"), "Bearer account-token");
  EXPECT_EQ(at_home.header("x-vantorel-branch-token"), "branch-token");

  for (const char* start : {"/away", "/detour"}) {
    // Only the requests of the current chain may be looked at, since the same-origin request above
    // carried the secrets to "/here" legitimately.
    home.clear_requests();
    other.clear_requests();
    auto res = vl::net::fetch(with_secrets(home.url(start)));
    ASSERT_TRUE(res.ok()) << res.error().message;
    for (const auto& seen : other.requests()) {
      EXPECT_FALSE(seen.header("authorization").has_value()) << start << " " << seen.path;
      EXPECT_FALSE(seen.header("x-vantorel-branch-token").has_value()) << start << " " << seen.path;
      EXPECT_EQ(seen.header("x-plain"), "kept");
    }
    for (const auto& seen : home.requests()) {
      // The first request goes to the origin the caller chose and may carry the secrets. For
      // "/detour" this leaves the final "/here", reached by way of the other server; for "/away"
      // nothing is left to check at home.
      if (seen.path == start) continue;
      EXPECT_FALSE(seen.header("authorization").has_value()) << start << " " << seen.path;
      EXPECT_FALSE(seen.header("x-vantorel-branch-token").has_value()) << start << " " << seen.path;
    }
  }
}

TEST(NetHttp, RedirectRules) {
  DevBackend server;
  server.script("/target", Reply::text("ok"));
  server.script("/see-other", Reply::redirect("/target", 303));
  server.script("/keep", Reply::redirect("/target", 308));
  server.script("/loop", Reply::redirect("/loop", 302));
  server.script("/file", Reply::redirect("file:///etc/passwd", 302));

  // 303 turns a POST into a body-less GET; 308 keeps method and body.
  for (auto [path, method, body] : {std::tuple{"/see-other", "GET", ""}, std::tuple{"/keep", "POST", "payload"}}) {
    server.clear_requests();
    Request r = get(server.url(path));
    r.method = "POST";
    r.body = "payload";
    r.headers = {{"Content-Type", "text/plain"}};
    auto res = vl::net::fetch(r);
    ASSERT_TRUE(res.ok()) << res.error().message;
    auto last = server.requests_for("/target").back();
    EXPECT_EQ(last.method, method) << path;
    EXPECT_EQ(last.body, body) << path;
  }

  auto loop = vl::net::fetch(get(server.url("/loop")));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().kind, ErrorKind::Redirect);
  // The first request and ten followed redirects make eleven; the next redirect is refused without
  // another request.
  EXPECT_EQ(server.count("/loop"), 11u);

  // A redirect may not lead from HTTP to a local file, whatever the server answers.
  auto file = vl::net::fetch(get(server.url("/file")));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().kind, ErrorKind::Redirect);

  // The request's policy decides which targets a redirect may reach. From plain http, only the
  // https-only policy refuses a plain http target (an https start cannot be served here).
  for (auto [policy, followed] :
       {std::pair{vl::net::RedirectPolicy::HttpOrHttps, true}, std::pair{vl::net::RedirectPolicy::NoDowngrade, true},
        std::pair{vl::net::RedirectPolicy::HttpsOnly, false}, std::pair{vl::net::RedirectPolicy::SameOrigin, true}}) {
    Request r = get(server.url("/see-other"));
    r.redirect_policy = policy;
    auto res = vl::net::fetch(r);
    // The policy applies to the redirect target and not to the first URL: with HttpsOnly the plain
    // http start is still sent, and only the hop is refused.
    EXPECT_EQ(res.ok(), followed) << static_cast<int>(policy);
    if (!res.ok()) {
      EXPECT_EQ(res.error().kind, ErrorKind::Redirect);
    }
  }

  // The same-origin policy follows a hop within the origin (above) and refuses one that leaves
  // it before anything is sent there, the body included.
  DevBackend elsewhere;
  // A 307 keeps the method and the body, so following it would send the password to the other
  // server.
  server.script("/away", Reply::redirect(elsewhere.url("/target"), 307));
  Request away = get(server.url("/away"));
  away.method = "POST";
  away.body = "password";
  away.redirect_policy = vl::net::RedirectPolicy::SameOrigin;
  auto refused = vl::net::fetch(away);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::Redirect);
  EXPECT_EQ(refused.error().message, "error following redirect for url (" + server.url("/away") +
                                         "): the request is not sent on to another origin");
  EXPECT_TRUE(elsewhere.requests().empty());

  // Not following: the 3xx is the answer.
  Request manual = get(server.url("/keep"));
  manual.follow_redirects = false;
  auto res = vl::net::fetch(manual);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 308);
  // The location is handed over as the server wrote it, still relative; a caller that follows it
  // by hand has to resolve it.
  EXPECT_EQ(res->header("location"), "/target");
}

// These requests have to fail on their own form. Other schemes and text that is not a URL give the
// Url kind, and a header value that cannot be sent gives Other.
TEST(NetHttp, RefusesWhatItCannotSendSafely) {
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url", ""}) {
    auto res = vl::net::fetch(get(url));
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error().kind, ErrorKind::Url) << url;
  }
  Request injected = get("http://127.0.0.1:9/x");
  // A line break inside a value would end the header, and the rest would reach the server as a
  // second header that the caller never set.
  injected.headers = {{"X-A", "1\r\nX-Injected: 2"}};
  auto res = vl::net::fetch(injected);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::Other);
}

}  // namespace
