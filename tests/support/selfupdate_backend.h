// Self-update routes on the dev backend: the update manifest at
// "/launcher-releases/latest.json" and the artifact it names, both scriptable per test.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dev_backend.h"
#include "minisign_signer.h"
#include "self_update/self_update.h"

namespace vl::test {

inline constexpr const char* kSelfUpdateManifestPath = "/launcher-releases/latest.json";
inline constexpr const char* kSelfUpdateArtifactPath = "/launcher-releases/0.6.0/vantorel-launcher";

struct SelfUpdateRelease {
  std::string version = "0.6.0";
  std::optional<std::string> notes = "Faster downloads";
  std::optional<std::string> pub_date = "2025-03-01T09:05:00.250+02:00";
  std::string artifact;   // the bytes served at kSelfUpdateArtifactPath
  std::string signature;  // as the manifest carries it (see MinisignKey::sign_for_manifest)
  bool with_platform_entry = true;
  // Other platforms' entries, which the updater must leave alone.
  bool with_other_platforms = true;
};

// The manifest for a release served by this backend.
nlohmann::json self_update_manifest(const DevBackend& backend, const SelfUpdateRelease& release);

// Scripts the manifest and the artifact; artifact_reply's body is replaced with the artifact,
// its other settings (chunking, delays) are kept.
void serve_self_update(DevBackend& backend, const SelfUpdateRelease& release, Reply artifact_reply = Reply{});

// An updater configuration for this backend and key: plain http allowed (loopback only), short
// limits so failures show quickly.
self_update::UpdaterConfig test_updater_config(const DevBackend& backend, const MinisignKey& key);

}  // namespace vl::test
