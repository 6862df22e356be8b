/*
 * Builds an update manifest from a release description and scripts it and the artifact on the dev
 * backend, then makes an updater configuration pointing at that manifest. Nothing is signed here:
 * the signature is passed through as given, so an update verifies only if the test signed the
 * artifact with the key handed to the configuration.
 */
#include "selfupdate_backend.h"

namespace vl::test {

nlohmann::json self_update_manifest(const DevBackend& backend, const SelfUpdateRelease& release) {
  nlohmann::json m = {{"version", release.version}};
  if (release.notes) m["notes"] = *release.notes;
  if (release.pub_date) m["pub_date"] = *release.pub_date;
  // Starts as an explicit object so that a manifest with no entries carries {} rather than null.
  nlohmann::json platforms = nlohmann::json::object();
  if (release.with_other_platforms) {
    platforms["windows-x86_64"] = {{"url", backend.url("/launcher-releases/0.6.0/setup.exe")}, {"signature", "c2ln"}};
    platforms["darwin-aarch64"] = {{"url", 7}};  // malformed, and not ours
  }
  // Without this entry the manifest is still well formed but offers nothing for the updater's own
  // platform.
  if (release.with_platform_entry) {
    platforms[self_update::kSelfUpdatePlatform] = {{"url", backend.url(kSelfUpdateArtifactPath)},
                                                   {"signature", release.signature}};
  }
  m["platforms"] = platforms;
  return m;
}

void serve_self_update(DevBackend& backend, const SelfUpdateRelease& release, Reply artifact_reply) {
  backend.script(kSelfUpdateManifestPath, Reply::json(self_update_manifest(backend, release)));
  // Body and content type are set last, over whatever the caller put there.
  artifact_reply.body = release.artifact;
  artifact_reply.content_type = "application/octet-stream";
  backend.script(kSelfUpdateArtifactPath, std::move(artifact_reply));
}

self_update::UpdaterConfig test_updater_config(const DevBackend& backend, const MinisignKey& key) {
  self_update::UpdaterConfig config;
  config.endpoint = backend.url(kSelfUpdateManifestPath);
  config.pubkey = key.public_key_setting();
  config.allow_insecure_transport = true;
  config.stall_timeout = std::chrono::seconds(10);
  config.connect_timeout = std::chrono::milliseconds(10'000);
  return config;
}

}  // namespace vl::test
