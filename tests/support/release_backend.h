// The release manifest of the dev backend: "/api/launcher/manifest" answering per branch and
// platform, with the branch token required on test and dev, plus helpers that make a release
// of some bytes served by an ArchiveServer.
//
// Thread-safety: every member may be called from any thread while the servers run.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "archive_server.h"
#include "dev_backend.h"

namespace vl::test {

inline constexpr const char* kManifestPath = "/api/launcher/manifest";

// A manifest record as the backend publishes it (platform "windows-x64" unless given).
struct ReleaseSpec {
  std::string version = "1.0.0";
  std::string url;
  std::string bytes;  // the archive; size_bytes and sha256 are taken from it
  std::string platform = "windows-x64";
  std::optional<std::string> branch;    // absent: no "branch" key
  std::optional<std::string> filename;  // absent: no "filename" key
};
nlohmann::json manifest_json(const ReleaseSpec& spec);

// Deterministic archive-like bytes of a given size (not a real ZIP; the download does not care).
std::string archive_bytes(std::size_t size, unsigned seed = 1);

class ReleaseRoutes {
 public:
  // Adds the manifest route to api. The route answers, for the query's branch: 401 when test or
  // dev lack "Authorization: Bearer <branch token>", 404 when no release is set for the branch
  // or the platform differs, else the manifest.
  explicit ReleaseRoutes(DevBackend& api);

  void set_release(std::string_view branch, nlohmann::json manifest);
  void clear_release(std::string_view branch);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vl::test
