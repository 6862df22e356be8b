/*
 * Builds release manifests and filler archives and answers the manifest route from a table with
 * one release per branch. The handler and the ReleaseRoutes object share that table under a mutex,
 * so setting or clearing a release takes effect with the next request.
 */
#include "release_backend.h"

#include <map>
#include <mutex>

#include "util/sha256.h"

namespace vl::test {

// Size and checksum come from the same bytes, so the record matches the archive as long as exactly
// spec.bytes is served at spec.url. For a mismatch, change the record afterwards.
nlohmann::json manifest_json(const ReleaseSpec& spec) {
  nlohmann::json m = {
      {"version", spec.version},
      {"platform", spec.platform},
      {"url", spec.url},
      {"size_bytes", spec.bytes.size()},
      {"sha256", vl::sha256_hex(spec.bytes)},
      {"changelog_html", "<p>Release " + spec.version + "</p>"},
      {"published_at", "2025-01-02T03:04:05Z"},
  };
  if (spec.branch) m["branch"] = *spec.branch;
  if (spec.filename) m["filename"] = *spec.filename;
  return m;
}

std::string archive_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  // An xorshift generator: the same size and seed give the same bytes. A zero state would yield
  // only zeros, so adding 1 keeps seed 0 usable.
  std::uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}

struct ReleaseRoutes::State {
  std::mutex mu;
  std::map<std::string, nlohmann::json, std::less<>> releases;
};

ReleaseRoutes::ReleaseRoutes(DevBackend& api) : state_(std::make_shared<State>()) {
  api.route("GET", kManifestPath, [state = state_](const RecordedRequest& r) {
    const std::string branch = r.param("branch").value_or("");
    const std::string platform = r.param("platform").value_or("");
    const std::string token = DevBackend::branch_token(branch);
    // The token is checked before the lookup, so a request without it gets 401 whether or not the
    // branch has a release.
    if (!token.empty() && r.header("authorization") != "Bearer " + token) {
      return Reply::json({{"error", "branch token rejected"}}, 401);
    }
    std::lock_guard lk(state->mu);
    auto it = state->releases.find(branch);
    // A manifest without a platform key compares as "", so it answers only requests that name no
    // platform.
    if (it == state->releases.end() || it->second.value("platform", "") != platform) {
      return Reply::json({{"error", "no release"}}, 404);
    }
    return Reply::json(it->second);
  });
}

void ReleaseRoutes::set_release(std::string_view branch, nlohmann::json manifest) {
  std::lock_guard lk(state_->mu);
  state_->releases.insert_or_assign(std::string(branch), std::move(manifest));
}

void ReleaseRoutes::clear_release(std::string_view branch) {
  std::lock_guard lk(state_->mu);
  state_->releases.erase(std::string(branch));
}

}  // namespace vl::test
