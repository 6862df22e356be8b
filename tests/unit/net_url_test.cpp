// The URL helpers of the HTTP client.
#include <gtest/gtest.h>

#include "net/http.h"
#include "net/url.h"

namespace {

using namespace vl::net;

// Every slash at the end goes, not just one, even when nothing else is left. Slashes inside the
// address stay.
TEST(NetUrl, TrimTrailingSlashes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"https://h", "https://h"},
               {"https://h/", "https://h"},
               {"https://h///", "https://h"},
               {"https://h/api/", "https://h/api"},
               {"///", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(trim_trailing_slashes(c.in), c.out) << c.in;
}

// The separator depends on what is there: ? when there is no query, & after an existing pair, and
// nothing when the address already ends in ? or &. The pairs go in before a fragment. Encoding
// follows the HTML form rules: a space becomes +, the characters * - . _ stay, and ~ and each byte
// of a UTF-8 character are percent-encoded. An empty list adds no ?.
TEST(NetUrl, AppendQueryEncodesPairsAndKeepsWhatIsThere) {
  struct Case {
    const char* url;
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* out;
  } cases[] = {
      {"https://h/api/launcher/manifest",
       {{"branch", "prod"}, {"platform", "windows-x64"}},
       "https://h/api/launcher/manifest?branch=prod&platform=windows-x64"},
      {"https://h/p?a=1", {{"b", "2"}}, "https://h/p?a=1&b=2"},
      {"https://h/p?", {{"b", "2"}}, "https://h/p?b=2"},
      {"https://h/p?a=1&", {{"b", "2"}}, "https://h/p?a=1&b=2"},
      {"https://h/p#frag", {{"q", "x y"}}, "https://h/p?q=x+y#frag"},
      {"https://h/p", {{"k&=", "a/b?c%\xC3\xA9*-._~"}}, "https://h/p?k%26%3D=a%2Fb%3Fc%25%C3%A9*-._%7E"},
      {"https://h/p", {}, "https://h/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(append_query(c.url, c.pairs), c.out) << c.url;
}

TEST(NetUrl, UrlWithoutQueryDropsEverySecretPart) {
  EXPECT_EQ(url_without_query("https://cdn.example/a.zip?X-Sig=abc&exp=1"), "https://cdn.example/a.zip");
  EXPECT_EQ(url_without_query("https://h/p#frag"), "https://h/p");
  // User name and password are removed along with the query, but the port stays.
  EXPECT_EQ(url_without_query("https://user:pw@h:8443/p?q"), "https://h:8443/p");
  EXPECT_EQ(url_without_query("http://h"), "http://h");
  // Text that is not an absolute address is still cut at the ?.
  EXPECT_EQ(url_without_query("no scheme?q=1"), "no scheme");
}

// Two addresses share an origin when these texts are equal, so letter case and a written-out
// default port (443 for https, 80 for http) must not make a difference, while another port or
// scheme must.
TEST(NetUrl, OriginOfNormalisesSchemeHostAndDefaultPort) {
  EXPECT_EQ(origin_of("https://Example.COM/a?b"), "https://example.com");
  EXPECT_EQ(origin_of("https://example.com:443/"), "https://example.com");
  EXPECT_EQ(origin_of("http://example.com:80/x"), "http://example.com");
  EXPECT_EQ(origin_of("http://127.0.0.1:8080/version"), "http://127.0.0.1:8080");
  EXPECT_NE(origin_of("http://h/"), origin_of("https://h/"));
  EXPECT_EQ(origin_of("not a url"), "");
}

TEST(NetUrl, ResolveUrlHandlesEveryLocationForm) {
  // The base has a port, nested folders and a query, so that each form shows which parts it takes
  // over.
  const char* base = "http://h:81/a/b/c?q=1";
  EXPECT_EQ(resolve_url(base, "https://other/x"), "https://other/x");
  // Only the scheme is inherited; the base's port 81 belongs to the old host and is dropped.
  EXPECT_EQ(resolve_url(base, "//cdn/y"), "http://cdn/y");
  EXPECT_EQ(resolve_url(base, "/root"), "http://h:81/root");
  // The last segment c is replaced, and the base's own query does not carry over.
  EXPECT_EQ(resolve_url(base, "sib?z=2"), "http://h:81/a/b/sib?z=2");
  // Relative to the folder /a/b/, one step up is /a/, which gives /a/up.
  EXPECT_EQ(resolve_url(base, "../up"), "http://h:81/a/up");
  EXPECT_FALSE(resolve_url(base, "").has_value());
}

// The scheme may be in either case but must be http or https and be followed by ://, so
// https:h/a.zip does not pass.
TEST(NetUrl, OnlyAbsoluteHttpAddressesAreRequestable) {
  struct Case {
    const char* url;
    bool http;
  } cases[] = {{"http://h/a.zip", true},
               {"HTTPS://h/a.zip", true},
               {"https:h/a.zip", false},
               {"file:///etc/passwd", false},
               {"ftp://h/a.zip", false},
               {"/relative/a.zip", false},
               {"", false},
               {"http", false}};
  for (const auto& c : cases) EXPECT_EQ(is_http_url(c.url), c.http) << c.url;
}

TEST(NetUrl, ParseUrlGivesTheReason) {
  EXPECT_TRUE(parse_url("https://h:8443/api?x=1").ok());
  EXPECT_EQ(parse_url("/api/launcher/manifest").error(), "relative URL without a base");
  // The length 12 is given because a string built from the pointer alone would end at the zero
  // byte, leaving a valid address.
  EXPECT_EQ(parse_url(std::string("https://h/\0x", 12)).error(), "invalid character in URL");
  EXPECT_FALSE(parse_url("https://").ok());
}

// Timeouts and failures to connect, send or receive are transient whatever the status field holds.
// For the Status kind the code decides: 500 and 503 are transient, 404 is not.
TEST(NetUrl, TransientKinds) {
  for (auto k : {ErrorKind::Timeout, ErrorKind::Connect, ErrorKind::Send, ErrorKind::Receive}) {
    EXPECT_TRUE((Error{k, "", 0}.transient()));
  }
  for (auto k : {ErrorKind::Url, ErrorKind::Tls, ErrorKind::TooLarge, ErrorKind::Aborted, ErrorKind::Redirect,
                 ErrorKind::Other}) {
    EXPECT_FALSE((Error{k, "", 0}.transient()));
  }
  EXPECT_TRUE((Error{ErrorKind::Status, "", 500}.transient()));
  EXPECT_TRUE((Error{ErrorKind::Status, "", 503}.transient()));
  EXPECT_FALSE((Error{ErrorKind::Status, "", 404}.transient()));
}

}  // namespace
