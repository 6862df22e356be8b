#include "news/backend_get.h"

#include "net/url.h"

namespace vl::news {

Result<std::string, GetError> get_body(const std::string& url, net::Headers headers) {
  net::Request req;
  req.url = url;
  req.headers = std::move(headers);
  req.total_timeout = kBackendTimeout;
  req.redirect_policy = net::RedirectPolicy::NoDowngrade;
  // The body is collected whole: the same cap as every collected answer.
  req.max_body_bytes = net::kDefaultMaxBodyBytes;

  std::optional<net::Response> head;
  std::string body;
  auto got = net::fetch_to(
      req,
      [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      [&head](const net::Response& h) {
        head = h;
        // An error status needs no body: the answer is the status.
        return !(h.status >= 400 && h.status <= 599);
      });
  if (!got) {
    const auto stage = head ? GetError::Stage::Body : GetError::Stage::Send;
    return fail(GetError{stage, std::move(got.error())});
  }
  if (got->status >= 400 && got->status <= 599) return fail(GetError{GetError::Stage::Status, net::status_error(*got)});
  return body;
}

Status check_url(std::string_view text) { return net::parse_url(text); }

}  // namespace vl::news
