// A loopback server for game archives with exact control over byte ranges and faults.
//
// The dev backend's server library applies Range headers to every answer on its own (it slices
// bodies again, turns statuses it was given into 206 or 416 and cannot answer 200 to a range),
// so archives get this small HTTP/1.1 server of their own: one request per connection, answered
// exactly as the archive's Behaviour says. A manifest names it as the archive's URL, as a real
// manifest names a download host beside the API.
//
// Thread-safety: every member may be called from any thread while the server runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::test {

struct ArchiveBehaviour {
  // Answer "Range: bytes=N-" with 206 and "Content-Range: bytes N-(size-1)/size", or 416 with
  // "Content-Range: bytes */size" when N is not below the size. Off: 200 with the whole archive.
  bool honour_range = true;
  // 206 answers claim (in Content-Range) and send bytes from here instead of the asked start.
  std::optional<std::uint64_t> misplaced_start;
  // Leave out Content-Range on 206 answers / Content-Length on 200 answers.
  bool omit_content_range = false;
  bool omit_content_length = false;
  // Answer this status with an empty body instead of the archive (0: serve it).
  int status = 0;
  // Send this many bytes of the body (after the head announcing all of it), then close.
  std::optional<std::uint64_t> drop_after_bytes;
  // Send the body in pieces of chunk_bytes, chunk_interval apart (0: as fast as possible).
  std::size_t chunk_bytes = 0;
  std::chrono::milliseconds chunk_interval{0};
};

class ArchiveServer {
 public:
  using Behaviour = ArchiveBehaviour;

  struct Hit {
    std::string path;
    std::optional<std::string> range;  // the Range header as sent
    int status = 0;                    // what was answered
  };

  ArchiveServer();
  ~ArchiveServer();
  ArchiveServer(const ArchiveServer&) = delete;
  ArchiveServer& operator=(const ArchiveServer&) = delete;

  // Serves bytes at path (any other path answers 404).
  void serve(std::string path, std::string bytes, Behaviour behaviour = {});
  void set_behaviour(const std::string& path, Behaviour behaviour);

  int port() const;
  std::string url(std::string_view path) const;  // "http://127.0.0.1:PORT" + path

  std::vector<Hit> hits() const;
  std::size_t count(std::string_view path) const;
  void clear_hits();

  // Stops listening and ends open answers. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::test
