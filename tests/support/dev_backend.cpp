/*
 * Runs a local HTTP server for tests that records what it is asked and answers as told. A request
 * goes through answer() on a server thread: record() keeps a copy, choose() picks a reply from the
 * one-time queue, the scripted replies or the routes, and answer() sends it with its delays,
 * chunks or cut-off. mu guards the routes, replies, recorded requests and statistics, and changed
 * wakes both waiting tests and sleeping answers. stop() ends those sleeps first, then the server,
 * then joins its thread.
 */
#include "dev_backend.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <regex>
#include <stdexcept>
#include <thread>

#include "build_config.h"
#include "util/text.h"

namespace vl::test {

namespace {

struct Route {
  std::string method;
  std::string path;
  std::optional<std::regex> pattern;
  Handler handler;

  bool matches(const RecordedRequest& r) const {
    // HEAD is served by GET routes, as HTTP expects the same headers from both.
    bool method_ok = method == "*" || method == r.method || (method == "GET" && r.method == "HEAD");
    if (!method_ok) return false;
    return pattern ? std::regex_match(r.path, *pattern) : path == r.path;
  }
};

}  // namespace

// ---- RecordedRequest, Reply ----------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (ascii_iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  return it->second;
}

// With exceptions off, an invalid body gives a discarded value that fails is_object(), which the
// handlers test, instead of throwing.
nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

Reply Reply::json(const nlohmann::json& value, int status) {
  Reply r;
  r.status = status;
  r.body = value.dump();
  return r;
}

Reply Reply::text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain";
  return r;
}

Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  // With no type and no body, answer() sets no content at all, so the reply gets no Content-Type
  // from here.
  r.content_type.clear();
  return r;
}

Reply Reply::redirect(std::string location, int status) {
  Reply r;
  r.redirect_to = std::move(location);
  r.redirect_status = status;
  r.content_type.clear();
  return r;
}

// ---- the server ----------------------------------------------------------------------------

struct DevBackend::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable changed;  // a request was recorded, or the server stops
  std::vector<Route> routes;
  std::map<std::string, Reply> scripted;
  std::map<std::string, std::deque<Reply>> queued;
  std::vector<RecordedRequest> recorded;
  std::map<std::string, nlohmann::json> stats;
  // Written under mu but also read without it, by the content providers, hence atomic.
  std::atomic<bool> stopping{false};
  std::once_flag stopped;

  // Sleeps, but wakes up when the server stops. False when it stops.
  bool pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return !stopping;
    std::unique_lock lock(mu);
    // changed is also notified for each recorded request; the condition sends those wake-ups back
    // to sleep for the remaining time.
    changed.wait_for(lock, d, [&] { return stopping.load(); });
    return !stopping;
  }

  RecordedRequest record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    // A target of /a?x=1 leaves x=1 here as it was sent, while params holds the pieces the library
    // parsed.
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.params) r.params.emplace(k, v);
    for (const auto& [k, v] : req.headers) {
      // The server library files the peer's address among the headers; those were never sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(ascii_lower(k), v);
    }
    r.body = req.body;
    {
      std::lock_guard lock(mu);
      // Recorded before the reply is chosen, so wait_for() can return while the request is still
      // unanswered.
      recorded.push_back(r);
    }
    changed.notify_all();
    return r;
  }

  Reply choose(const RecordedRequest& r) {
    Handler handler;
    {
      std::lock_guard lock(mu);
      // A used-up queue stays in the map, so it is tested for entries too; the scripted reply or
      // the routes then take over.
      if (auto it = queued.find(r.path); it != queued.end() && !it->second.empty()) {
        Reply reply = std::move(it->second.front());
        it->second.pop_front();
        return reply;
      }
      if (auto it = scripted.find(r.path); it != scripted.end()) return it->second;
      // Searched from the newest, so a route a test adds wins over an older or built-in one for
      // the same path.
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (it->matches(r)) {
          handler = it->handler;
          break;
        }
      }
    }
    // Called without mu, because a handler may block for long, as a held chat receive does, or
    // lock mu itself, as the statistics route does.
    if (handler) return handler(r);
    return Reply::json(nlohmann::json::object(), 404);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r = record(req);
    Reply reply = choose(r);
    // Stopping cuts the delay short, and the answer becomes 503 instead of the chosen reply.
    if (!pause(reply.delay)) {
      res.status = 503;
      return;
    }
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.redirect_to) {
      res.status = reply.redirect_status;
      res.set_header("Location", *reply.redirect_to);
      return;
    }
    res.status = reply.status;
    // The library calls the providers below after this function has returned, so they share
    // ownership of the body.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const std::string type = reply.content_type;
    const std::size_t piece = reply.chunk_bytes;
    const auto interval = reply.chunk_interval;

    if (reply.endless) {
      // A zero interval would make pause() return at once and the stream would run without rest.
      const auto tick = interval.count() > 0 ? interval : std::chrono::milliseconds(100);
      auto sent = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider(type.empty() ? "application/octet-stream" : type,
                                       [this, body, sent, piece, tick](size_t, httplib::DataSink& sink) {
                                         if (stopping) return false;
                                         // With the body hello and chunks of 2, the client
                                         // receives he, ll and o, one tick apart, and then two
                                         // dots per tick until it goes away or the server stops.
                                         // Without a chunk size the whole body goes first,
                                         // followed by single dots.
                                         if (*sent < body->size()) {
                                           std::size_t n = piece == 0 ? body->size() - *sent
                                                                      : std::min(piece, body->size() - *sent);
                                           if (!sink.write(body->data() + *sent, n)) return false;
                                           *sent += n;
                                           return pause(tick);
                                         }
                                         if (!pause(tick)) return false;
                                         const std::string filler(std::max<std::size_t>(1, piece), '.');
                                         return sink.write(filler.data(), filler.size());
                                       });
      return;
    }

    if (!reply.drop_after_bytes && piece == 0) {
      if (body->empty() && type.empty()) return;
      res.set_content(*body, type.empty() ? "application/octet-stream" : type);
      return;
    }

    // The full body size is announced, but only limit bytes are sent when a drop is scripted, so
    // the client sees a transfer that breaks off. For 1000 bytes dropped after 300 in pieces of
    // 128, the writes are 128, 128 and 44 bytes.
    const std::size_t limit = reply.drop_after_bytes ? std::min(*reply.drop_after_bytes, body->size()) : body->size();
    const bool drop = reply.drop_after_bytes.has_value();
    res.set_content_provider(
        body->size(), type.empty() ? "application/octet-stream" : type,
        [this, body, limit, drop, piece, interval](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset >= limit) return false;  // the drop: the connection closes short
          std::size_t n = std::min(length, limit - offset);
          if (piece > 0) n = std::min(n, piece);
          if (!sink.write(body->data() + offset, n)) return false;
          if (piece > 0 && offset + n < limit && !pause(interval)) return false;
          if (drop && offset + n >= limit) {
            // Give the bytes a moment to leave before the socket closes.
            pause(std::chrono::milliseconds(50));
            return false;
          }
          return true;
        });
  }

  void install_builtin_routes(DevBackend& self);
};

DevBackend::DevBackend() : impl_(std::make_unique<Impl>()) {
  // Keeps this, so the DevBackend must stay at its address while the server runs.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); };
  const std::string all = ".*";
  impl_->server.Get(all, handler);
  impl_->server.Post(all, handler);
  impl_->server.Put(all, handler);
  impl_->server.Patch(all, handler);
  impl_->server.Delete(all, handler);
  impl_->server.Options(all, handler);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  // Thrown before the thread starts; a thread destroyed while still joinable would end the
  // program.
  if (impl_->port <= 0) throw std::runtime_error("dev backend: cannot bind a port on 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop() before the accept loop runs would be lost and the loop would never end.
  for (int i = 0; i < 10000 && !impl_->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl_->install_builtin_routes(*this);
}

DevBackend::~DevBackend() { stop(); }

void DevBackend::stop() {
  // A second caller waits for the first to finish and then does nothing. The join waits for the
  // running handlers, so stop() must not be called from one.
  std::call_once(impl_->stopped, [this] {
    {
      std::lock_guard lock(impl_->mu);
      impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
  });
}

int DevBackend::port() const { return impl_->port; }
std::string DevBackend::host_port() const { return host() + ":" + std::to_string(port()); }
std::string DevBackend::base_url() const { return "http://" + host_port(); }
std::string DevBackend::url(std::string_view path) const { return base_url() + std::string(path); }

void DevBackend::route(std::string method, std::string path, Handler handler) {
  Route r;
  r.method = std::move(method);
  // Compiled before path is moved away and before the lock is taken; a malformed pattern throws
  // here with no route added. The match covers the whole path: ^/files/ alone does not match
  // /files/a.
  if (!path.empty() && path.front() == '^') r.pattern.emplace(path, std::regex::ECMAScript);
  r.path = std::move(path);
  r.handler = std::move(handler);
  std::lock_guard lock(impl_->mu);
  impl_->routes.push_back(std::move(r));
}

void DevBackend::script(std::string path, Reply reply) {
  std::lock_guard lock(impl_->mu);
  impl_->scripted.insert_or_assign(std::move(path), std::move(reply));
}

void DevBackend::script_once(std::string path, Reply reply) {
  std::lock_guard lock(impl_->mu);
  // Replies for one path are used up in the order they were queued, ahead of a script() reply.
  impl_->queued[std::move(path)].push_back(std::move(reply));
}

void DevBackend::unscript(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  impl_->scripted.erase(path);
  impl_->queued.erase(path);
}

std::vector<RecordedRequest> DevBackend::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

std::vector<RecordedRequest> DevBackend::requests_for(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->recorded) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t DevBackend::count(std::string_view path) const {
  std::lock_guard lock(impl_->mu);
  return static_cast<std::size_t>(std::count_if(impl_->recorded.begin(), impl_->recorded.end(),
                                                [&](const RecordedRequest& r) { return r.path == path; }));
}

bool DevBackend::wait_for(std::string_view path, std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  // Requests recorded before the call count as well, back to the last clear_requests(), so a
  // request that arrives before the wait begins is not missed. Stopping the server does not end
  // the wait early.
  return impl_->changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->recorded.begin(), impl_->recorded.end(),
                                                  [&](const RecordedRequest& r) { return r.path == path; })) >= n;
  });
}

void DevBackend::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
}

void DevBackend::set_stats(const std::string& branch, nlohmann::json answer) {
  std::lock_guard lock(impl_->mu);
  impl_->stats.insert_or_assign(branch, std::move(answer));
}

// Empty means that the branch asks for no token; both the statistics route and the chat backend
// rely on this.
std::string DevBackend::branch_token(std::string_view branch) {
  if (branch == "test") return vl::build::kBranchTokenTest;
  if (branch == "dev") return vl::build::kBranchTokenDev;
  return {};
}

// ---- the maker's API -----------------------------------------------------------------------

void DevBackend::Impl::install_builtin_routes(DevBackend& self) {
  // Telemetry: one event per POST, a JSON object with the nine keys; anything else is refused.
  self.route("POST", "/api/launcher-telemetry", [](const RecordedRequest& r) {
    static const char* kKeys[] = {"app_version",    "branch",   "event_name", "event_uid", "install_id",
                                  "occurred_at_ms", "platform", "player_id",  "session_id"};
    auto body = r.json();
    // Nine entries with each of the nine names present leave no room for extra keys; the values
    // are not checked.
    bool ok = body.is_object() && body.size() == std::size(kKeys);
    for (const char* k : kKeys) ok = ok && body.contains(k);
    if (!ok) return Reply::json({{"error", "invalid telemetry event"}}, 400);
    return Reply::empty(204);
  });

  // Statistics of a branch's game server; test and dev need their branch token.
  self.route("GET", "/api/launcher-stats", [this, &self](const RecordedRequest& r) {
    std::string branch = r.param("branch").value_or("");
    // These refusals come before the lookup in stats, so set_stats() takes effect only for prod,
    // test and dev.
    if (branch == "public_test") return Reply::json({{"error", "no statistics for public_test"}}, 404);
    if (branch != "prod" && branch != "test" && branch != "dev") return Reply::json({{"error", "unknown branch"}}, 400);
    auto expected = DevBackend::branch_token(branch);
    // A missing header is an empty optional, which differs from expected as well and is refused.
    if (!expected.empty() && r.header("x-vantorel-branch-token") != expected) {
      return Reply::json({{"error", "branch token rejected"}}, 401);
    }
    {
      std::lock_guard lock(mu);
      if (auto it = stats.find(branch); it != stats.end()) return Reply::json(it->second);
    }
    // The answer for a branch without set_stats(); host names this same server, which also answers
    // /version.
    return Reply::json(
        {{"online", true}, {"branch", branch}, {"host", self.host_port()}, {"player_count", 42}, {"stale", false}});
  });

  // The game server's version endpoint (plain HTTP).
  self.route("GET", "/version", [](const RecordedRequest&) { return Reply::json({{"version", "0.0.0-dev"}}); });
}

}  // namespace vl::test
