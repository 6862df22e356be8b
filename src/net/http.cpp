/*
 * Performs HTTP requests through libcurl, following redirects in its own loop. The public fetch
 * functions hand over to run, which checks the request, keeps working copies of URL, method, body
 * and headers, and calls run_hop once per hop. A Hop is the state that libcurl's callbacks share
 * with that loop: on_header and on_body fill it, and end a transfer early by returning 0 after
 * setting a flag that says why. hop_outcome reads those flags to tell a deliberate stop from a
 * real failure, so the flag has to be set before the callback returns.
 */
#include "net/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/curl_global.h"
#include "util/text.h"

namespace vl::net {

namespace {

// Counts redirects followed, not requests sent: the first request and ten redirects make at most
// eleven transfers.
constexpr int kMaxRedirects = 10;

// Headers that carry a secret of the origin they were meant for.
constexpr std::string_view kSecretHeaders[] = {"authorization", "cookie", "x-vantorel-branch-token"};

// Schemes, hosts and header names are ASCII and compare without regard to case.
constexpr auto lower = ascii_lower;
constexpr auto iequals = ascii_iequals;

constexpr auto trim = trim_header_space;
constexpr auto global_init = curl_global_once;

// 300 and 304 are left out, so they reach the caller as ordinary responses even when they carry a
// Location.
bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Lets through visible ASCII without the delimiters listed here: "X-Id" passes, while "X Id",
// "X:Id" and an empty name fail.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' && c != '"' && c != '/' &&
           c != '[' && c != ']' && c != '?' && c != '=' && c != '{' && c != '}' && c != '\\' && c != '<' && c != '>' &&
           c != '@';
  });
}

bool valid_header_value(std::string_view value) {
  // The length 3 is given because the literal contains a NUL, where a plain conversion would stop.
  // A CR or LF in a value would start another header line, and a NUL would cut the C string handed
  // to libcurl.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The first letter of libcurl's error text lowered, so it reads as the tail of our sentence.
std::string detail_text(const char* errbuf, CURLcode rc) {
  // libcurl can leave the buffer empty when it has nothing specific to say; the general text for
  // the code is used then.
  std::string d = (errbuf != nullptr && errbuf[0] != '\0') ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  while (!d.empty() && (d.back() == '\n' || d.back() == '\r' || d.back() == '.')) d.pop_back();
  // "Connection refused" reads on as "connection refused"; a name such as "OpenSSL" stays.
  if (d.size() > 1 && std::islower(static_cast<unsigned char>(d[1])) != 0) {
    d[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(d[0])));
  }
  return d;
}

// ---- one transfer: one hop of a request ----------------------------------------------------

struct Hop {
  // These three pointers are borrowed and must stay valid until the transfer ends. A null sink
  // makes on_body collect into response.body.
  const Request* request = nullptr;
  const BodySink* sink = nullptr;
  const HeadHandler* on_head = nullptr;
  bool follow = true;

  Response response;
  // Set at the blank line that closes a head which is not interim. It decides whether a later
  // failure is worded as sending the request or as reading the body.
  bool head_done = false;
  // Set only together with location, and only when follow is on.
  bool redirect = false;
  std::string location;
  // The head handler returned false, which counts as a success and not as an error.
  bool stopped_after_head = false;
  bool aborted = false;
  bool too_large = false;
  // Body bytes seen so far, including a piece that went over the limit.
  std::uint64_t received = 0;
};

// libcurl passes one complete header line per call, the status line and the closing blank line
// included, without a terminating NUL. Returning a count other than n makes the transfer fail with
// CURLE_WRITE_ERROR, which is how a hop is cut short here.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new head: the status line. Earlier 1xx heads are forgotten.
    hop->response.headers.clear();
    hop->response.reason.clear();
    hop->response.status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      long status = 0;
      // For "HTTP/1.1 404 Not Found" rest begins at "404"; parsing stops at the next space, so
      // status becomes 404 and the trimmed remainder "Not Found" becomes the reason. Without a
      // number status stays 0.
      auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
      if (ec == std::errc()) hop->response.status = status;
      auto after = std::string_view(p, static_cast<size_t>(rest.data() + rest.size() - p));
      hop->response.reason = std::string(trim(after));
    }
    return n;
  }
  // The blank line ends the head, and the order of the checks below matters: a redirect to be
  // followed is taken out first, so neither the size limit nor the head handler is applied to it.
  if (trim(line).empty()) {
    long status = hop->response.status;
    if (status >= 100 && status < 200) return n;  // an interim head; the real one follows
    if (hop->response.reason.empty()) hop->response.reason = std::string(standard_reason(status));
    hop->head_done = true;
    if (hop->follow && is_redirect_status(status)) {
      // A redirect status without a Location falls through and is treated as the final response.
      if (auto loc = hop->response.header("location")) {
        hop->redirect = true;
        hop->location = *loc;
        return 0;  // the body of a redirect is not wanted: end this hop
      }
    }
    const auto max = hop->request->max_body_bytes;
    if (max > 0) {
      // A declared length above the limit fails before the body is read. A body that declares no
      // length is caught by the running count in on_body.
      auto len = hop->response.content_length();
      if (len && *len > max) {
        hop->too_large = true;
        return 0;
      }
    }
    // fetch passes no handler and fetch_to may pass an empty std::function, so both cases are
    // tested before the call.
    if (hop->on_head != nullptr && *hop->on_head && !(*hop->on_head)(hop->response)) {
      hop->stopped_after_head = true;
      return 0;
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    hop->response.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  } else if (!hop->response.headers.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // An obsolete folded continuation line.
    auto& v = hop->response.headers.back().second;
    v += ' ';
    v += trim(line);
  }
  return n;
}

// Counts a piece before handing it on. With a limit of 100 and 90 bytes received, a piece of 20
// brings the count to 110 and is dropped whole, so the sink has seen 90 bytes; a body of exactly
// 100 passes.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t n = size * count;
  hop->received += n;
  const auto max = hop->request->max_body_bytes;
  if (max > 0 && hop->received > max) {
    hop->too_large = true;
    return 0;
  }
  if (hop->sink != nullptr) {
    if (!(*hop->sink)(std::string_view(data, n))) {
      hop->aborted = true;
      return 0;
    }
  } else {
    hop->response.body.append(data, n);
  }
  return n;
}

// Lets a unique_ptr release the handle on each way out of run_hop, the early returns included.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The status is 0 because these failures do not stem from an HTTP status; status_error builds its
// own Error.
Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message), 0}; }

// Sorts libcurl's codes into the kinds callers act on. A code not listed, such as a write error
// that no callback flag explains, becomes Other.
ErrorKind kind_of(CURLcode rc, bool head_done) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::Url;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return ErrorKind::Tls;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Aborted;
    case CURLE_SEND_ERROR:
      return ErrorKind::Send;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP3:
      // These codes can occur on either side of the head. A connection closed without any answer
      // is Send; a body that breaks off after its head is Receive.
      return head_done ? ErrorKind::Receive : ErrorKind::Send;
    default:
      return ErrorKind::Other;
  }
}

// Why a transfer failed, in a sentence that names the URL (without its query).
Error transfer_error(CURLcode rc, const Hop& hop, const char* errbuf, long os_errno, const std::string& url) {
  const std::string shown = url_without_query(url);
  const ErrorKind kind = kind_of(rc, hop.head_done);
  // The opening words follow how far the hop got, not the error code: a time-out before the head
  // reads as a sending error, one during the body as a reading error.
  const std::string where = hop.head_done ? fmt::format("error reading response body for url ({})", shown)
                                          : fmt::format("error sending request for url ({})", shown);
  std::string detail = detail_text(errbuf, rc);
  switch (kind) {
    case ErrorKind::Url:
      return make_error(kind, fmt::format("invalid url ({}): {}", shown, detail));
    case ErrorKind::Connect:
      // The system's error number is used only for a failed connection. On Linux a refused one
      // ends in "could not connect: Connection refused (os error 111)". A failed name lookup takes
      // the line below, with libcurl's own text.
      if (rc == CURLE_COULDNT_CONNECT && os_errno != 0) {
        return make_error(kind, fmt::format("{}: could not connect: {} (os error {})", where,
                                            std::strerror(static_cast<int>(os_errno)), os_errno));
      }
      return make_error(kind, fmt::format("{}: could not connect: {}", where, detail));
    case ErrorKind::Timeout:
      // libcurl says "operation timed out after ..." for the limits and "operation too slow" for
      // a stall: both are named a time-out.
      if (detail.find("timed out") == std::string::npos) detail = "timed out: " + detail;
      return make_error(kind, fmt::format("{}: {}", where, detail));
    case ErrorKind::Tls:
      return make_error(kind, fmt::format("{}: TLS error: {}", where, detail));
    default:
      return make_error(kind, fmt::format("{}: {}", where, detail));
  }
}

using Clock = std::chrono::steady_clock;

// The transfer's fixed options: the address, plain HTTP/1.1 with certificate checks, no
// redirect of libcurl's own, and the head and body callbacks of the hop.
void set_transfer_options(CURL* c, Hop& hop, const std::string& url, char* errbuf) {
  // libcurl keeps only the addresses of errbuf and hop, so both must stay in place until the
  // transfer is over. The URL string is copied by libcurl.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are ours, so secrets stay home
  // Stops libcurl from using signals for its time-outs, which would not work with requests running
  // on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // curl_easy_setopt is variadic and reads a long for numeric options, hence the casts and the L
  // suffixes.
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Without this, on_header would also get a proxy's answer to CONNECT, and its blank line would
  // mark the head as done before the server had answered.
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate matches the host name; VERIFYPEER alone checks only
  // the chain of trust.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
}

// The request's time limits: what is left of the whole request's, the connect limit and the
// stall limit. Fails when the whole request's limit has already passed.
Status set_time_limits(CURL* c, const Request& req, const std::string& url, std::optional<Clock::time_point> deadline) {
  if (deadline) {
    // Each hop gets what the earlier ones left over: with a limit of 5000 ms and 1800 ms used,
    // this one gets 3200. Less than a millisecond is cut to 0 and counts as expired, because
    // libcurl would read 0 as no limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) {
      return fail(fmt::format("error sending request for url ({}): operation timed out after {} milliseconds",
                              url_without_query(url), req.total_timeout.count()));
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }
  if (req.connect_timeout) {
    // Raised to at least 1 ms, since 0 would select libcurl's default connect limit instead of a
    // very short one.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, req.connect_timeout->count())));
  }
  if (req.stall_timeout && req.stall_timeout->count() > 0) {
    // A stall is a speed below 1 byte per second for the given number of seconds. libcurl then
    // reports CURLE_OPERATION_TIMEDOUT, the same code as for the other limits.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(req.stall_timeout->count()));
  }
  return {};
}

// Method names are compared with regard to case. The body is not copied, so the caller's string
// must stay alive and unchanged until the transfer has ended.
void set_method_and_body(CURL* c, const std::string& method, const std::string& body) {
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // Besides sending HEAD, this keeps libcurl from waiting for the body that a Content-Length in
    // the answer announces.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // Replaces only the word in the request line; the POST mode below is what sends the body. A
    // DELETE with an empty body skips that mode and goes out without one.
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || method == "PUT" || method == "PATCH" || !body.empty()) {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
      // With an explicit size the body may contain NUL bytes, and an empty POST sends zero bytes;
      // libcurl would otherwise measure it as a C string.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
  }
}

// The request's headers as libcurl takes them; the list must outlive the transfer.
std::unique_ptr<curl_slist, SlistDeleter> header_list(const Headers& headers) {
  curl_slist* list = nullptr;
  bool has_content_type = false;
  for (const auto& [name, value] : headers) {
    if (iequals(name, "content-type")) has_content_type = true;
    // curl_slist_append copies the text, so the formatted temporary may end with this statement.
    list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
  }
  // libcurl would otherwise add its own: a form content type on POST and "Expect: 100-continue".
  if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
  // A name with a colon and nothing after it tells libcurl to leave that header out.
  list = curl_slist_append(list, "Expect:");
  return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

// What the finished transfer came to: the response (false), a redirect to follow (true), or
// the error. A write error is ours when a callback ended the transfer on purpose.
Result<bool, Error> hop_outcome(CURLcode rc, const Hop& hop, const std::string& url, const char* errbuf,
                                long os_errno) {
  // A redirect to follow cannot arrive here as CURLE_OK, because on_header cuts such a transfer
  // short itself.
  if (rc == CURLE_OK) return false;
  if (rc == CURLE_WRITE_ERROR) {
    if (hop.redirect) return true;
    if (hop.stopped_after_head) return false;
    if (hop.too_large) {
      return fail(make_error(ErrorKind::TooLarge,
                             fmt::format("error reading response body for url ({}): body exceeds the limit of {} bytes",
                                         url_without_query(url), hop.request->max_body_bytes)));
    }
    if (hop.aborted) {
      return fail(make_error(
          ErrorKind::Aborted,
          fmt::format("error reading response body for url ({}): transfer aborted", url_without_query(url))));
    }
  }
  return fail(transfer_error(rc, hop, errbuf, os_errno, url));
}

// Runs one hop. Answers an error, or the hop's outcome (the response, or a redirect to follow).
Result<bool, Error> run_hop(Hop& hop, const std::string& url, const std::string& method, const std::string& body,
                            const Headers& headers, std::optional<Clock::time_point> deadline) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl)
    return fail(
        make_error(ErrorKind::Other, fmt::format("error building client for url ({})", url_without_query(url))));
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};

  set_transfer_options(c, hop, url, errbuf);
  // An expired deadline ends the hop before a connection is tried.
  if (auto limits = set_time_limits(c, *hop.request, url, deadline); !limits) {
    return fail(make_error(ErrorKind::Timeout, limits.error()));
  }
  set_method_and_body(c, method, body);
  if (const auto size = hop.request->receive_buffer_bytes; size > 0) {
    // Capped at the largest size libcurl accepts; a size of 0 leaves its default in place.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(std::min<std::size_t>(size, CURL_MAX_READ_SIZE)));
  }
  const auto list = header_list(headers);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(c);
  long os_errno = 0;
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_errno);
  // Each hop records its own URL, so the response that run returns names the last one, which
  // status_error later puts in its text.
  hop.response.effective_url = url;
  return hop_outcome(rc, hop, url, errbuf, os_errno);
}

bool is_https(std::string_view url) { return url.size() >= 8 && iequals(url.substr(0, 8), "https://"); }

// Why the policy refuses a hop from `from` to `to`; none when it may be followed.
std::optional<std::string> redirect_refusal(RedirectPolicy policy, const std::string& first_origin,
                                            std::string_view from, const std::string& to) {
  const auto refused = [&] { return fmt::format("refused redirect to {}", url_without_query(to)); };
  if (!is_http_url(to)) return refused();
  switch (policy) {
    case RedirectPolicy::HttpOrHttps:
      return std::nullopt;
    case RedirectPolicy::NoDowngrade:
      // Looks at the hop just made, not at the first request: going from http to https and back to
      // http is refused at the second redirect.
      if (is_https(from) && !is_https(to)) return refused();
      return std::nullopt;
    case RedirectPolicy::HttpsOnly:
      if (!is_https(to)) return refused();
      return std::nullopt;
    case RedirectPolicy::SameOrigin:
      // Compared with the origin of the original request, not with that of the previous hop.
      if (origin_of(to) != first_origin) return std::string("the request is not sent on to another origin");
      return std::nullopt;
  }
  // Reached only by a value outside the enum, which is refused rather than followed.
  return refused();
}

// Drives the hops of one request until one yields a response or an error. The request itself is
// never changed; redirects rewrite the local copies. A null sink collects the body in the
// response.
FetchResult run(const Request& req, const BodySink* sink, const HeadHandler* on_head) {
  global_init();
  if (!is_http_url(req.url)) {
    return fail(
        make_error(ErrorKind::Url, fmt::format("invalid url ({}): only http:// and https:// addresses are supported",
                                               url_without_query(req.url))));
  }
  // Checked before the first hop, because header_list formats names and values into lines as they
  // are.
  for (const auto& [name, value] : req.headers) {
    if (!valid_header_name(name) || !valid_header_value(value)) {
      return fail(make_error(ErrorKind::Other,
                             fmt::format("invalid header `{}` for url ({})", name, url_without_query(req.url))));
    }
  }
  std::optional<Clock::time_point> deadline;
  // A single point in time shared by the hops. The steady clock keeps it unaffected by changes to
  // the system time.
  if (req.total_timeout.count() > 0) deadline = Clock::now() + req.total_timeout;

  const std::string first_origin = origin_of(req.url);
  std::string url = req.url;
  std::string method = req.method.empty() ? std::string("GET") : req.method;
  std::string body = req.body;
  Headers headers = req.headers;
  bool secrets_dropped = false;

  for (int hops = 0;; ++hops) {
    // A new Hop per transfer, so no headers, flags or byte count carry over from the redirect
    // before it.
    Hop hop;
    hop.request = &req;
    hop.sink = sink;
    hop.on_head = on_head;
    hop.follow = req.follow_redirects;
    auto outcome = run_hop(hop, url, method, body, headers, deadline);
    if (!outcome) return fail(std::move(outcome.error()));
    if (!*outcome) return std::move(hop.response);

    // A redirect to follow.
    if (hops >= kMaxRedirects) {
      return fail(make_error(ErrorKind::Redirect,
                             fmt::format("error following redirect for url ({}): too many redirects (more than {})",
                                         url_without_query(req.url), kMaxRedirects)));
    }
    // A relative Location is resolved against the URL of the current hop, not that of the original
    // request.
    auto next = resolve_url(url, hop.location);
    if (!next) {
      return fail(
          make_error(ErrorKind::Redirect,
                     fmt::format("error following redirect for url ({}): unusable location", url_without_query(url))));
    }
    if (auto refusal = redirect_refusal(req.redirect_policy, first_origin, url, *next)) {
      return fail(make_error(ErrorKind::Redirect, fmt::format("error following redirect for url ({}): {}",
                                                              url_without_query(url), *refusal)));
    }
    const long status = hop.response.status;
    // Applies to other methods than POST too: a PUT answered with 302 goes on as GET, while GET
    // and HEAD keep their method. A 307 or 308 skips this block.
    if ((status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD") {
      method = "GET";
      body.clear();
      // The headers that described the body go with it; left in, they would announce a body the
      // GET does not have.
      std::erase_if(headers, [](const auto& h) {
        return iequals(h.first, "content-type") || iequals(h.first, "content-length");
      });
    }
    // The erased headers are gone from the working copy, so they stay gone: on a path from A to B
    // and back to A, the third request carries no Authorization either.
    if (!secrets_dropped && origin_of(*next) != first_origin) {
      secrets_dropped = true;
      std::erase_if(headers, [](const auto& h) {
        return std::any_of(std::begin(kSecretHeaders), std::end(kSecretHeaders),
                           [&](std::string_view s) { return iequals(h.first, s); });
      });
    }
    url = std::move(*next);
  }
}

}  // namespace

// ---- Response, Error -----------------------------------------------------------------------

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

// The whole value has to be digits that fit 64 bits: "120" gives 120, while "120 bytes", "-1" and
// an empty value give none.
std::optional<std::uint64_t> Response::content_length() const {
  auto v = header("content-length");
  if (!v || v->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return n;
}

// Goes by the kind alone, except for Status: a 503 is transient, a 404 or 429 is not. A TLS
// failure, a refused redirect and a body over the limit are not either.
bool Error::transient() const {
  switch (kind) {
    case ErrorKind::Timeout:
    case ErrorKind::Connect:
    case ErrorKind::Send:
    case ErrorKind::Receive:
      return true;
    case ErrorKind::Status:
      return status >= 500;
    default:
      return false;
  }
}

// ---- requests ------------------------------------------------------------------------------

FetchResult fetch(const Request& request) {
  // The request is copied only when the default cap has to be filled in.
  if (request.max_body_bytes != 0) return run(request, nullptr, nullptr);
  Request capped = request;
  capped.max_body_bytes = kDefaultMaxBodyBytes;
  return run(capped, nullptr, nullptr);
}

// Passes on addresses of the caller's objects, which is enough because run returns only after the
// transfer has ended. A max_body_bytes of 0 stays without a limit here.
FetchResult fetch_to(const Request& request, const BodySink& sink, const HeadHandler& on_head) {
  return run(request, &sink, &on_head);
}

Error status_error(const Response& response) {
  // A status below 400 is worded as "unexpected", for callers that refuse, say, a 204. Without a
  // reason phrase the text holds the bare number.
  const char* which = response.status >= 500 ? "server" : (response.status >= 400 ? "client" : "unexpected");
  std::string code = response.reason.empty() ? fmt::format("{}", response.status)
                                             : fmt::format("{} {}", response.status, response.reason);
  return Error{
      ErrorKind::Status,
      fmt::format("HTTP status {} error ({}) for url ({})", which, code, url_without_query(response.effective_url)),
      response.status};
}

// The views point at string literals and so never dangle. on_header uses this to fill in a reason
// the server left out.
std::string_view standard_reason(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

FetchResult error_for_status(Response response) {
  if (response.status >= 400) return fail(status_error(response));
  return response;
}

FetchResult error_for_status(FetchResult result) {
  // A failed fetch goes back untouched; otherwise the response is moved out and judged by the
  // overload above.
  if (!result) return result;
  return error_for_status(std::move(result).value());
}

}  // namespace vl::net
