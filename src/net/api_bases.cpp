/*
 * Chooses the backend base addresses, each from its own environment variable, with the build's
 * download host over https as the shared fallback.
 */
#include "net/api_bases.h"

#include <cstdlib>

#include "build_config.h"
#include "util/json_record.h"

namespace vl::net {

std::string default_api_base() { return std::string("https://") + build::kDownloadHost; }

namespace {
std::string base_from_env(const char* var) {
  const char* v = std::getenv(var);
  // The null test comes first: getenv answers null for an unset variable.
  if (v != nullptr && json::utf8_valid(v)) return v;
  return default_api_base();
}
}  // namespace

std::string news_api_base() { return base_from_env("VANTOREL_NEWS_API_BASE"); }
std::string launcher_api_base() { return base_from_env("VANTOREL_LAUNCHER_API_BASE"); }

}  // namespace vl::net
