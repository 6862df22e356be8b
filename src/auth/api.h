// The two rules every request to the backend's chat base follows (sign-in, profiles, chat): the
// address and the branch header.
#pragma once

#include <string>
#include <string_view>

#include "net/http.h"
#include "settings/branch.h"

namespace vl::auth {

// VANTOREL_CHAT_API_BASE when set and valid UTF-8 (also when empty), else the news base; every
// trailing "/" of the base removed, then path appended. Reads the environment on every call.
std::string chat_api_url(std::string_view path);

// Adds X-Vantorel-Branch-Token with the branch's access token on test and dev; nothing on prod
// and public_test. Callers pass the effective branch.
void add_branch_header(net::Headers& headers, Branch branch);

}  // namespace vl::auth
