/*
 * Checks, builds and shortens URLs for the HTTP client. The simple helpers work on the text alone,
 * while origin_of, resolve_url and parse_url go through libcurl's URL parser. Those three first
 * run the global initialisation, then own a parser handle through CurlUrl and test it for null
 * before use.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <cctype>

#include "net/curl_global.h"
#include "util/text.h"

namespace vl::net {

bool is_http_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  return (scheme == "http" || scheme == "https") && url.substr(colon).starts_with("://");
}

// Text made of slashes alone becomes empty.
std::string trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Works byte by byte in the style of HTML forms: "a b&c" becomes "a+b%26c", the "&" (0x26) giving
// the digits 2 and 6.
std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto u = static_cast<unsigned char>(ch);
    if (std::isalnum(u) != 0 || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    }
  }
  return out;
}

std::string append_query(std::string_view url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string_view fragment;
  auto hash = url.find('#');
  if (hash != std::string_view::npos) {
    fragment = url.substr(hash);
    url = url.substr(0, hash);
  }
  std::string out(url);
  if (!pairs.empty()) {
    auto q = out.find('?');
    if (q == std::string::npos) {
      // No separator is added after a bare "?" or a trailing "&", since one is already there.
      out += '?';
    } else if (q + 1 < out.size() && out.back() != '&') {
      out += '&';
    }
    bool first = true;
    for (const auto& [k, v] : pairs) {
      if (!first) out += '&';
      first = false;
      out += form_encode(k);
      out += '=';
      out += form_encode(v);
    }
  }
  out += fragment;
  return out;
}

std::string url_without_query(std::string_view url) {
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto auth_start = scheme_end + 3;
  auto auth_end = url.find('/', auth_start);
  auto authority =
      url.substr(auth_start, auth_end == std::string_view::npos ? std::string_view::npos : auth_end - auth_start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, auth_start));
  out += url.substr(auth_start + at + 1);
  return out;
}

namespace {
// Copying is deleted because two owners would free the same handle.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  CurlUrl() = default;
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    // The text belongs to libcurl and is freed here once it has been copied.
    curl_free(out);
    return s;
  }
};
}  // namespace

std::string origin_of(std::string_view url) {
  curl_global_once();
  CurlUrl u;
  if (u.h == nullptr) return {};
  std::string text(url);
  if (curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  auto port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty()) return {};
  std::string s = ascii_lower(*scheme);
  std::string out = s + "://" + ascii_lower(*host);
  if (port && !((s == "http" && *port == "80") || (s == "https" && *port == "443"))) out += ":" + *port;
  return out;
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view location) {
  curl_global_once();
  CurlUrl u;
  if (u.h == nullptr) return std::nullopt;
  std::string b(base);
  std::string loc(trim_header_space(location));
  if (loc.empty()) return std::nullopt;
  if (curl_url_set(u.h, CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // With a base set, libcurl resolves a relative reference against it.
  if (curl_url_set(u.h, CURLUPART_URL, loc.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return u.get(CURLUPART_URL);
}

Result<void> parse_url(std::string_view text) {
  curl_global_once();
  CurlUrl u;
  if (u.h == nullptr) return fail("out of memory");
  const std::string owned(text);
  // Must come before the parse: c_str() would end at the NUL and only the part before it would be
  // judged.
  if (owned.find('\0') != std::string::npos) return fail("invalid character in URL");
  const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, owned.c_str(), 0);
  if (rc == CURLUE_OK) return {};
  if (rc == CURLUE_BAD_SCHEME && owned.find("://") == std::string::npos) return fail("relative URL without a base");
  std::string why = curl_url_strerror(rc);
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return fail(why);
}

}  // namespace vl::net
