// The backend's release manifest for a branch and platform, and the check that asks for it.
//
// Thread safety: every function may be called from any thread; each request builds its own
// client. A check blocks its calling thread (up to 15 s per attempt, plus the 800 ms pause).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "settings/branch.h"
#include "update/error.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::update {

struct Manifest {
  std::string version;
  std::string platform;
  std::string url;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::string changelog_html;
  std::string published_at;
  std::optional<std::string> filename;
  std::optional<std::string> branch;

  static const json::Record<Manifest>& record();
  bool operator==(const Manifest&) const = default;
};

template <class T>
using UpdateResult = Result<T, UpdateError>;

// The platform this build asks for ("windows-x64", a build setting).
std::string platform_id();

// "<launcher API base>/api/launcher/manifest?platform=..&branch=..", the base unchanged.
UpdateResult<std::string> manifest_url(std::string_view platform, Branch branch);

// The release of the branch: the manifest, none when the backend has none (404), or the
// error. The token goes out as "Authorization: Bearer" on test and dev only. One retry after
// 800 ms when the first attempt fails transiently.
UpdateResult<std::optional<Manifest>> check_manifest(const std::optional<std::string>& token, std::string_view platform,
                                                     Branch branch);

// One attempt of the check against a ready URL.
UpdateResult<std::optional<Manifest>> check_manifest_once(const std::string& url, std::string_view platform,
                                                          std::string_view branch_name,
                                                          const std::optional<std::string>& token);

}  // namespace vl::update
