// The launcher's log file: "launcher.log" in the logs folder, rotated before a record would take
// it past 5,000,000 bytes. A rotated file is renamed to "launcher_<UTC YYYY-MM-DD_HH-MM-SS>.log"
// and kept for good; a file that already carries that name is first moved aside with ".bak"
// appended, so no earlier log is ever overwritten.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace vl::log {

inline constexpr std::uint64_t kMaxLogFileBytes = 5'000'000;
inline constexpr const char* kLogFileStem = "launcher";

// Targets of the libraries under the launcher (HTTP client and its protocols, TLS, windowing,
// web view, tray). They are held to Warn: their Info and Debug records are dropped.
inline constexpr const char* kLibraryTargets[] = {
    "libcurl", "nghttp2", "openssl", "glib", "gdk", "gtk", "webkit", "dbusmenu",
};
void hold_library_targets_to_warn();

// "launcher_2025-03-07_14-05-09.log" for that UTC time.
std::string rotated_file_name(std::string_view stem, std::chrono::system_clock::time_point t);

// A sink writing each record with one write(2) call, so a crash loses nothing that was logged.
// Thread-safe (spdlog's base_sink lock).
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Creates the folder with its parents when it is missing and opens "<stem>.log" for
  // appending. Fails with the operating system's error text.
  static Result<std::shared_ptr<RotatingFileSink>> open(const std::filesystem::path& dir,
                                                        std::uint64_t max_bytes = kMaxLogFileBytes,
                                                        std::string stem = kLogFileStem, Clock clock = {});
  ~RotatingFileSink() override;

  std::filesystem::path current_path() const { return dir_ / (stem_ + ".log"); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  RotatingFileSink(std::filesystem::path dir, std::uint64_t max_bytes, std::string stem, Clock clock);
  Status open_current();
  void rotate();

  std::filesystem::path dir_;
  std::uint64_t max_bytes_;
  std::string stem_;
  Clock clock_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Opens the launcher's log file in dir and adds it to the shared sinks of every logger.
Status start_file_logging(const std::filesystem::path& dir);

}  // namespace vl::log
