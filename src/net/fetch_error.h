// Why a GET of the backend's news or push feed failed before an answer could be read: the
// address could not be built, or the request failed. Both readers answer the same two texts.
#pragma once

#include <string>

namespace vl::net {

struct FetchError {
  enum class Kind { UrlBuild, Http };
  Kind kind = Kind::Http;
  std::string detail;

  // "URL build error: {detail}" or "HTTP error: {detail}".
  std::string text() const { return (kind == Kind::UrlBuild ? "URL build error: " : "HTTP error: ") + detail; }
};

}  // namespace vl::net
