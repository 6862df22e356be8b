// URL text as the HTTP client and its callers need it: building queries, resolving a redirect's
// Location, the origin a secret belongs to, and the form of an address that may be logged.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace vl::net {

// The text with every trailing "/" removed ("https://h//" -> "https://h"; "///" -> "").
std::string trim_trailing_slashes(std::string_view text);

// Appends query pairs, each name and value encoded as application/x-www-form-urlencoded
// (ASCII letters, digits and "*-._" kept, space as "+", every other byte as %XX), joined with
// "&" to an existing query or after a new "?"; a fragment stays at the end.
std::string append_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs);
// One value encoded as in append_query.
std::string form_encode(std::string_view text);

// Whether the URL is an absolute http:// or https:// address (the scheme in any case): the only
// schemes the launcher ever sends a request to.
bool is_http_url(std::string_view url);

// Parses text as an absolute URL; the reason when it is not one.
Result<void> parse_url(std::string_view text);

// The URL as it may be logged or shown: without user information, query or fragment.
std::string url_without_query(std::string_view url);

// "scheme://host[:port]" with scheme and host lowercased and a default port (80, 443) left out;
// empty when the URL has no scheme and host.
std::string origin_of(std::string_view url);

// A Location value resolved against the URL it was received for (absolute, scheme-relative,
// absolute-path and relative forms); none when it cannot be resolved.
std::optional<std::string> resolve_url(std::string_view base, std::string_view location);

}  // namespace vl::net
