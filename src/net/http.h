// The launcher's HTTP client: one request per call, over libcurl.
//
// Every request builds its own client (a fresh transfer handle), so nothing is shared between
// requests but libcurl's process-wide initialisation. A request carries its own limits: a total
// time limit that covers the whole transfer including redirects and the body, an optional
// connect limit, an optional stall limit and an optional body size limit.
//
// What the client does for every request:
//  - HTTP/1.1 over http:// or https:// only; TLS is verified against the system's CA store;
//    proxies come from the environment (http_proxy, https_proxy, no_proxy) as libcurl reads them.
//  - Redirects (301, 302, 303, 307, 308 with a Location) are followed by this client itself, at
//    most 10, to http:// and https:// targets only. 301/302/303 turn a POST into a body-less GET;
//    307/308 keep method and body. When a redirect leaves the origin (scheme, host, port) of the
//    request, the secret-bearing headers (Authorization, Cookie, X-Vantorel-Branch-Token) are
//    dropped for that hop and every later one. The request's RedirectPolicy decides which
//    targets may be reached at all; a refused one fails with ErrorKind::Redirect.
//  - Any status is a successful fetch: the caller decides what a status means (error_for_status
//    turns 400 and above into an Error).
//  - Error texts say what failed and name the URL without its query, so a signed address never
//    ends up in a log or an answer.
//
// Thread-safety: every function here may be called from any thread, concurrently. A request
// blocks its calling thread until it ends; run requests on the runtime's worker or blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/url.h"
#include "util/result.h"

namespace vl::net {

// Header name and value pairs, in order. Names of response headers are lowercase.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Which redirect targets a request may follow, beside the rule that a hop leaving the origin
// drops the secret-bearing headers.
enum class RedirectPolicy {
  HttpOrHttps,  // any http:// or https:// target
  NoDowngrade,  // as above, but a request that is on https never goes on over plain http
  HttpsOnly,    // every hop on https (the launcher's own updates)
  SameOrigin,   // every hop on the origin of the request (a sign-in, whose body holds the password)
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;   // sent as given (a Content-Type for a body is the caller's to set)
  std::string body;  // sent when not empty (or always for POST/PUT/PATCH)
  // Time limit for the whole transfer: connect, redirects, head and body. 0 means none.
  std::chrono::milliseconds total_timeout{0};
  // Time limit for making each connection; none means libcurl's default (300 s).
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Ends the transfer with ErrorKind::Timeout when no byte arrived for this long.
  std::optional<std::chrono::seconds> stall_timeout;
  // Ends the transfer with ErrorKind::TooLarge once the body passes this many bytes. 0 = none
  // for fetch_to (its sink decides what to keep); fetch, which holds the body in memory, then
  // applies kDefaultMaxBodyBytes.
  std::uint64_t max_body_bytes = 0;
  // Bytes libcurl reads from the connection at a time, and so the largest piece a BodySink
  // gets: a large buffer (512 KiB) keeps a big streamed body from costing a receive call and a
  // sink call per 16 KiB. 0 means libcurl's default (16 KiB).
  std::size_t receive_buffer_bytes = 0;
  // Off: a 3xx is answered as it is, Location and all.
  bool follow_redirects = true;
  RedirectPolicy redirect_policy = RedirectPolicy::HttpOrHttps;
};

struct Response {
  long status = 0;
  std::string reason;         // the reason phrase the server sent ("Not Found"), or the standard one
  Headers headers;            // of the final response; names lowercase, in the order received
  std::string body;           // empty for fetch_to (the sink got it)
  std::string effective_url;  // the URL of the final response, after redirects

  // The first value of a header, by case-insensitive name.
  std::optional<std::string> header(std::string_view name) const;
  // Content-Length as a number, when present and valid.
  std::optional<std::uint64_t> content_length() const;
  bool success() const { return status >= 200 && status <= 299; }
};

enum class ErrorKind {
  Url,       // the URL cannot be parsed or has a scheme other than http/https
  Connect,   // name resolution or the connection failed (including the proxy's)
  Timeout,   // total, connect or stall limit reached
  Send,      // the request could not be sent or the server closed before answering
  Receive,   // the answer broke off or was malformed after its head arrived
  Status,    // made by error_for_status: status 400 or above
  Tls,       // handshake or certificate verification failed
  TooLarge,  // the body passed max_body_bytes
  Aborted,   // the caller's sink asked to stop
  Redirect,  // too many redirects, or one to a refused scheme or an unusable Location
  Other,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;  // the whole readable text, e.g. "error sending request for url
                        // (http://127.0.0.1:1/x): could not connect: Connection refused"
  long status = 0;      // the HTTP status for ErrorKind::Status, else 0

  // Worth one more try: a time-out, a failure to connect, send or receive, or a status >= 500.
  bool transient() const;
};

using FetchResult = Result<Response, Error>;

// The cap of a collected body whose request names none: no answer the launcher reads whole
// comes near it, and a server that never ends its answer cannot fill the memory.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 16ull << 20;

// Sends the request and collects the body into Response::body, at most max_body_bytes of it
// (kDefaultMaxBodyBytes when the request names no cap).
FetchResult fetch(const Request& request);

// Gets each piece of the body as it arrives; return false to stop (the fetch then fails with
// ErrorKind::Aborted).
using BodySink = std::function<bool(std::string_view chunk)>;
// Gets the final response's status, reason and headers before the first piece of the body
// (redirects are not shown to it). Return true to go on with the body; false ends the transfer
// right there and fetch_to answers that head as a success (an empty body, the sink never
// called): a caller that only needs the status, or one that refuses a status, stops this way.
using HeadHandler = std::function<bool(const Response& head)>;

// Streams the body to the sink; Response::body stays empty.
FetchResult fetch_to(const Request& request, const BodySink& sink, const HeadHandler& on_head = {});

// The response itself when its status is below 400, else ErrorKind::Status with a text that
// names the status and the URL: "HTTP status client error (404 Not Found) for url (...)",
// "HTTP status server error (503 Service Unavailable) for url (...)".
FetchResult error_for_status(Response response);
// The same for a fetch's result (errors pass through).
FetchResult error_for_status(FetchResult result);
// The Status error a response gives (whatever its status), for callers that refuse other codes.
Error status_error(const Response& response);
// The standard reason phrase of a status ("Not Found"); empty for a code without a common one.
std::string_view standard_reason(long status);

}  // namespace vl::net
