// The game archive download: into the branch's download folder through "<name>.partial",
// resumed with a byte range when a partial file is left, hashed while the bytes arrive, checked
// against the manifest's SHA-256 and only then moved to its final name. A hash mismatch drops
// the partial file and downloads once more from the start; any other failure keeps it for the
// next run.
//
// Thread safety: every function may be called from any thread. A download blocks its calling
// thread (run it on the runtime's blocking pool or inside a command task). One partial file
// belongs to one run at a time: keeping two runs of a branch apart is the caller's business.
//
// The partial file and a kept archive are never opened through a symbolic link: the download
// writes only files of its own inside the download folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "net/http.h"
#include "settings/branch.h"
#include "update/error.h"
#include "update/manifest.h"
#include "util/result.h"

namespace vl::update {

// Sent to every window while an install run moves on.
inline constexpr const char* kUpdateProgressEvent = "update-progress";

enum class UpdatePhase { Download, Verify, Extract };
// "download", "verify", "extract".
std::string_view phase_name(UpdatePhase phase);

// The payload of "update-progress": {"bytes_downloaded", "total_bytes", "phase"} in this order.
Json progress_payload(std::uint64_t bytes_downloaded, std::uint64_t total_bytes, UpdatePhase phase);
// Sends "update-progress" to every window.
void emit_update_progress(desktop::App& app, std::uint64_t bytes_downloaded, std::uint64_t total_bytes,
                          UpdatePhase phase);

// Gets (bytes received so far, expected total, phase) for each progress report.
using ProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total, UpdatePhase phase)>;

struct DownloadOptions {
  // The whole transfer, head and body: an archive that takes longer fails with a time-out and
  // the next run resumes from what arrived.
  std::chrono::milliseconds total_timeout{300000};
  // Where progress goes; empty means "update-progress" through the application handle.
  ProgressFn progress;
};

// The archive's file name: the manifest's filename trimmed, else the last segment of its URL
// path, else "download.zip". A name that is not one plain file name (empty, ".", "..", or with
// "/", "\", ":" or NUL in it), or that is one of the launcher's own files in the download
// folder (the run lock ".install.lock", a name ending in ".partial"), is refused with
// BadDestination.
UpdateResult<std::string> download_file_name(const Manifest& manifest);
// Whether a manifest's sha256 can be a SHA-256 digest: 64 hexadecimal characters, either case.
bool is_sha256_text(std::string_view digest);
// "<archive>.partial" beside the archive ("download.partial" for a path without a file name).
std::filesystem::path partial_path(const std::filesystem::path& archive);

// The expected size of the whole archive from an answer's head: Content-Length (fresh) or the
// total of Content-Range (resumed), falling back to size_bytes (fresh) or the larger of
// size_bytes and offset (resumed).
std::uint64_t parse_content_range(const net::Response& head, std::uint64_t size_bytes, bool resumed,
                                  std::uint64_t offset);

// Lowercase hex SHA-256 of a file, read 1 MiB at a time; the OS error text on failure.
Result<std::string> sha256_file(const std::filesystem::path& path);

// One attempt: resume or start, stream to the partial file, verify, promote to archive.
UpdateResult<void> download_once(const std::filesystem::path& archive, const Manifest& manifest,
                                 const ProgressFn& progress, const DownloadOptions& options = {});
// download_once, and once more from the start after a hash mismatch (never after another error).
UpdateResult<void> download_and_verify(const std::filesystem::path& archive, const Manifest& manifest,
                                       const ProgressFn& progress, const DownloadOptions& options = {});

// Why download_archive stopped, with the text start_update answers.
struct DownloadFailure {
  enum class Step {
    FileName,  // the archive name was refused (BadDestination); nothing was created
    Digest,    // the manifest's sha256 is no digest (BadDigest); nothing was created
    Folder,    // the download folder could not be made (Io)
    Transfer,  // download, verification or promotion failed
  };
  Step step = Step::Transfer;
  UpdateError error;

  std::string text() const;
};

// The whole download of start_update for a branch: the file name and the digest (both judged
// before any request), the branch's download folder, download_and_verify. Answers the
// verified archive's path.
Result<std::filesystem::path, DownloadFailure> download_archive(desktop::App& app, Branch branch,
                                                                const Manifest& manifest,
                                                                const DownloadOptions& options = {});

}  // namespace vl::update
