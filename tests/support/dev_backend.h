// The dev backend: a real HTTP server on loopback that answers the maker's API for tests.
//
// Each DevBackend listens on 127.0.0.1 on a free port from construction until it is destroyed
// (or stop() is called). It records every request it gets and answers it from, in this order:
//   1. a reply queued with script_once() for that path (oldest first, each used once);
//   2. a reply set with script() for that path (used for every request from then on);
//   3. the newest route() whose method and path match;
//   4. 404 with an empty JSON object.
// Built in (see dev_backend.cpp): "/api/launcher-telemetry" (POST), "/api/launcher-stats"
// (GET) and the game server's "/version" (GET); a second DevBackend can play the game server.
//
// Adding routes from other test files without touching this one: write a function of your own,
// e.g. `void add_manifest_routes(DevBackend&, ManifestFixture&)`, that calls route() with
// handlers capturing your own state, and call it from your fixture. (No static registration:
// objects in an unreferenced object file of a static library are never linked.)
//
// Thread-safety: every member may be called from any thread while the server runs; handlers run
// on the server's threads, concurrently, and must guard their own captured state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vl::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server got it.
struct RecordedRequest {
  std::string method;                              // "GET", "POST", "HEAD", ...
  std::string path;                                // decoded, without the query
  std::string query;                               // the raw query as sent, without "?" ("" when none)
  std::multimap<std::string, std::string> params;  // the query's pairs, decoded
  HeaderList headers;                              // names lowercase, in the order received
  std::string body;

  // First value of a header by case-insensitive name.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  // The body parsed as JSON; a discarded value when it is not JSON.
  nlohmann::json json() const;
};

// How to answer one request.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  HeaderList headers;
  // Wait this long before sending anything (the head included).
  std::chrono::milliseconds delay{0};
  // Send the head announcing the whole body's length, then only this many bytes of the body,
  // then close the connection.
  std::optional<std::size_t> drop_after_bytes;
  // Answer redirect_status with this Location (absolute or relative) instead of the body.
  std::optional<std::string> redirect_to;
  int redirect_status = 302;
  // Send the body in pieces of chunk_bytes, chunk_interval apart (0 = all at once).
  std::size_t chunk_bytes = 0;
  std::chrono::milliseconds chunk_interval{0};
  // After the body, keep sending chunk_bytes filler bytes (1 when 0) every chunk_interval
  // (100 ms when 0) until the client goes away or the server stops: a body that never ends
  // (chunked transfer encoding, no announced length).
  bool endless = false;

  static Reply json(const nlohmann::json& value, int status = 200);
  static Reply text(std::string body, int status = 200);
  static Reply empty(int status);
  static Reply redirect(std::string location, int status = 302);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class DevBackend {
 public:
  // Starts listening at once; aborts the test (gtest fatal failure in the constructor's caller
  // is not possible, so it throws std::runtime_error) when no port can be bound.
  DevBackend();
  ~DevBackend();
  DevBackend(const DevBackend&) = delete;
  DevBackend& operator=(const DevBackend&) = delete;

  int port() const;
  std::string host() const { return "127.0.0.1"; }
  std::string host_port() const;                 // "127.0.0.1:PORT"
  std::string base_url() const;                  // "http://127.0.0.1:PORT" (no trailing "/")
  std::string url(std::string_view path) const;  // base_url() + path

  // Adds a handler for a method ("GET" also answers HEAD; "*" is any method) and a path: exact,
  // or an ECMAScript regular expression over the whole path when it starts with "^". A newer
  // route wins over an older one that matches too.
  void route(std::string method, std::string path, Handler handler);
  // Answer every request for this exact path (any method) with reply, from now on.
  void script(std::string path, Reply reply);
  // Answer the next request for this exact path with reply (queued, oldest first).
  void script_once(std::string path, Reply reply);
  // Forget the scripted replies (both kinds) of a path.
  void unscript(const std::string& path);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_for(std::string_view path) const;
  std::size_t count(std::string_view path) const;
  // Waits until at least n requests for the path arrived; false when timeout passed first.
  bool wait_for(std::string_view path, std::size_t n, std::chrono::milliseconds timeout) const;
  void clear_requests();

  // ---- built-in state ----
  // The statistics answer for a branch (default: online, that branch, this server's host_port,
  // 42 players, not stale). The test and dev branches need their branch token, else 401;
  // public_test has no statistics (404).
  void set_stats(const std::string& branch, nlohmann::json answer);
  // The branch token the backend accepts for "test" and "dev" (the build's values); "" else.
  static std::string branch_token(std::string_view branch);

  // Stops listening and ends open answers (delays and endless bodies end early). Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::test
