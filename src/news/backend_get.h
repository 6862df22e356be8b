// One GET of the news backend (news and push feed share its base and its rules): a 15 s limit
// for the whole transfer, redirects followed but never from https down to http, and the failure
// told by when it happened, because callers retry only a request that got no answer at all.
//
// Thread safety: may be called from any thread; blocks the caller until the transfer ends.
#pragma once

#include <chrono>
#include <string>

#include "net/http.h"
#include "util/result.h"

namespace vl::news {

inline constexpr std::chrono::milliseconds kBackendTimeout{15000};

struct GetError {
  enum class Stage {
    Send,    // no answer arrived: no connection, TLS, the time limit, a redirect, a bad request
    Status,  // the answer's status is from 400 to 599
    Body,    // the head arrived but the body broke off
  };
  Stage stage = Stage::Send;
  net::Error error;
};

// The body of a GET of url with the given headers. Any status outside 400 to 599 is an answer
// (redirects have been followed); a 400 to 599 answer is not read further.
Result<std::string, GetError> get_body(const std::string& url, net::Headers headers = {});

// The text of an address that can be parsed as an absolute URL, else the parser's reason.
Status check_url(std::string_view text);

// What a body that is not the expected JSON is reported as.
inline constexpr const char* kDecodeFailure = "error decoding response body";

}  // namespace vl::news
