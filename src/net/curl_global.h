// libcurl's process-wide set-up, made once before the first transfer or URL of the launcher.
#pragma once

#include <curl/curl.h>

#include <mutex>

namespace vl::net {

inline void curl_global_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace vl::net
