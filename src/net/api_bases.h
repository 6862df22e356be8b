// The two base addresses of the maker's backend: news, stats and telemetry on one, the game's
// manifests on the other. Each may be moved by an environment variable (a development backend,
// a test's loopback server); the environment is read at every call.
#pragma once

#include <string>

namespace vl::net {

// Backend base addresses: the environment variable when set and valid UTF-8 (unchanged, even
// when empty), else "https://" + the download host of the build.
std::string news_api_base();
std::string launcher_api_base();
std::string default_api_base();

}  // namespace vl::net
