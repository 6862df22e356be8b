// The launcher's self-update: the two commands `check_launcher_update` and
// `apply_launcher_update`, and the updater behind them.
//
// The updater fetches the update manifest from the configured endpoint, picks this platform's
// entry, downloads the artifact it names, checks its minisign signature against the configured
// public key before anything is written, and installs it. On Linux the artifact is the new
// launcher executable: it is written beside the running one, renamed over it, and started with
// the same arguments in a session of its own, and the running launcher then exits with code 0.
//
// Update manifest (JSON):
//   {
//     "version": "0.6.0",                         semantic version, required
//     "notes": "Release notes",                   optional
//     "pub_date": "2025-03-01T12:00:00Z",         optional, RFC 3339
//     "platforms": {                              required
//       "linux-x86_64": {
//         "url": "https://…/vantorel-launcher",  the artifact
//         "signature": "…"                        the ".minisig" text, or its Base64; its
//                                                 trusted comment names the version
//                                                 ("version:0.6.0"), which must be "version"
//       }
//     }
//   }
//
// Thread-safety: every function may be called from any thread. They block while they fetch;
// the commands run them as runtime tasks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::self_update {

// The key of this platform's entry in the update manifest.
inline constexpr const char* kSelfUpdatePlatform = "linux-x86_64";
inline constexpr const char* kLauncherUpdateProgressEvent = "launcher-update-progress";

// The answer of `check_launcher_update` when a newer release exists.
struct LauncherUpdateInfo {
  std::string version;
  std::string current_version;
  std::string notes;
  // "2025-03-01 12:00:00.0 +00:00:00"; none when the manifest gives no date.
  std::optional<std::string> date;

  static json::Record<LauncherUpdateInfo> record();
};

// The payload of "launcher-update-progress".
struct LauncherUpdateProgress {
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t total_bytes = 0;  // the announced Content-Length, 0 when none

  static json::Record<LauncherUpdateProgress> record();
};

struct UpdaterConfig {
  std::string endpoint;  // the update manifest's address
  std::string pubkey;    // minisign public key: Base64 of the key file, the file text or its key line
  // Plain http for the manifest and the artifact. Only tests set it, for their loopback server;
  // the configured updater always requires https.
  bool allow_insecure_transport = false;
  // The artifact may not be larger than this; a larger one fails the download.
  std::uint64_t max_download_bytes = 512ull * 1024 * 1024;
  // A transfer during which no byte arrives for this long fails, so a stalled server cannot
  // leave the update screen waiting for ever. Self-update requests have no total time limit.
  std::chrono::seconds stall_timeout{60};
  std::chrono::milliseconds connect_timeout{30'000};
};

// The updater as the application configuration sets it up: its first endpoint (from the build
// settings; default "https://<download host>/launcher-releases/latest.json") and public key.
UpdaterConfig configured_updater();

// What the manifest offers when it is newer than the running launcher.
struct LauncherUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::optional<std::string> date;
  std::string download_url;
  std::string signature;
};

// "2025-03-01T09:05:00.250+02:00" -> "2025-03-01 9:05:00.25 +02:00:00"; fails on anything that
// is not RFC 3339 date-time text.
Result<std::string> release_date_text(std::string_view rfc3339);

// The file to replace and how to start its successor.
struct InstallTarget {
  std::filesystem::path executable;
  std::vector<std::string> argv;  // argv[0] included
};

// The path /proc/self/exe names, without the " (deleted)" the kernel appends once the file the
// launcher started from was replaced (an upgrade in place) or removed.
std::filesystem::path without_deleted_mark(const std::filesystem::path& exe);

// The running launcher: /proc/self/exe (without the " (deleted)" mark) and /proc/self/cmdline.
Result<InstallTarget> running_launcher();

// Called after the new launcher is in place and before it is started: the start-up sets it to
// release the single-instance guard, so the new process does not hand over to this one. Held
// by the application; an empty function clears it.
void set_before_relaunch(desktop::App& app, std::function<void()> hook);

using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

class Updater {
 public:
  // Fails when the endpoint is not an https address (http only with the test override) or the
  // public key cannot be read.
  static Result<Updater> create(UpdaterConfig config, std::string current_version);

  // None when the manifest offers no release newer than current_version; an error when it
  // offers one without an entry for this platform.
  Result<std::optional<LauncherUpdate>> check() const;

  // Downloads the artifact (on_chunk for each piece as it arrives, on_finish once when complete)
  // and checks its signature. Answers the verified bytes; nothing is written anywhere.
  Result<std::string> download(const LauncherUpdate& update, const ChunkCallback& on_chunk,
                               const FinishCallback& on_finish) const;

  // download, then install_executable, the before-relaunch hook and relaunch. Returns only with
  // an error; on success it has started the new launcher and asked the application to exit
  // with code 0.
  Status download_and_install(desktop::App& app, const LauncherUpdate& update, const InstallTarget& target,
                              const ChunkCallback& on_chunk, const FinishCallback& on_finish) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(UpdaterConfig config, std::string current_version);
  UpdaterConfig config_;
  std::string current_version_;
};

// Replaces target.executable atomically with bytes: "<name>.tmp" in the same folder (mode 0755
// less the umask), fsync, rename over the target, fsync of the folder. On failure the target
// is untouched and the temporary file is gone.
Status install_executable(const std::filesystem::path& executable, std::string_view bytes);

// Starts target.executable with target.argv in a new session (detached; descriptors above 2
// are not inherited). Answers the new process's id. download_and_install runs the
// before-relaunch hook first.
Result<pid_t> relaunch(const InstallTarget& target);

// The two command bodies, with the updater configuration and install target as parameters so
// tests can run them against their own server, key and executable.
Result<Json> check_launcher_update(desktop::App& app, const UpdaterConfig& config);
Result<Json> apply_launcher_update(desktop::App& app, const UpdaterConfig& config, const InstallTarget& target);

}  // namespace vl::self_update
