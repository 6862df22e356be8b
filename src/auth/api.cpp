/*
 * Builds chat request addresses from an environment override or the news base, and attaches the
 * access token header for two of the branches.
 */
#include "auth/api.h"

#include <cstdlib>

#include "net/api_bases.h"
#include "net/http.h"
#include "net/url.h"
#include "settings/branch.h"
#include "util/json_record.h"

namespace vl::auth {

std::string chat_api_url(std::string_view path) {
  const char* chat = std::getenv("VANTOREL_CHAT_API_BASE");
  const std::string base = chat != nullptr && json::utf8_valid(chat) ? std::string(chat) : net::news_api_base();
  return net::trim_trailing_slashes(base) + std::string(path);
}

void add_branch_header(net::Headers& headers, Branch branch) {
  if (branch != Branch::Test && branch != Branch::Dev) return;
  // Without a token the headers stay unchanged, and the caller is not told.
  if (auto token = branch_access_token(branch)) headers.emplace_back("X-Vantorel-Branch-Token", *token);
}

}  // namespace vl::auth
