// Test fixtures for code that keeps files in the user's folders: a temporary home that
// XDG_DATA_HOME, XDG_CONFIG_HOME and HOME point into, and a capture of log records.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "util/log.h"

namespace vl::test {

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& v) {
    if (v) ::setenv(name_.c_str(), v->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder with data/, config/ and home/ under it, the three variables pointing there.
class TempHome {
 public:
  TempHome()
      : root_(make_root()),
        data_("XDG_DATA_HOME", (root_ / "data").string()),
        config_("XDG_CONFIG_HOME", (root_ / "config").string()),
        home_("HOME", (root_ / "home").string()) {}
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path home() const { return root_ / "home"; }

 private:
  static std::filesystem::path make_root() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vl-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
  }
  std::filesystem::path root_;
  ScopedEnv data_, config_, home_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct LogRecord {
  std::string target;
  spdlog::level::level_enum level;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

// Every record of every logger since the last clear(). One sink per process, added on first use.
class LogCapture {
 public:
  static LogCapture& get() {
    static LogCapture c;
    return c;
  }
  void clear() {
    std::lock_guard lk(sink_->records_mu);
    sink_->records.clear();
  }
  std::vector<LogRecord> records() const {
    std::lock_guard lk(sink_->records_mu);
    return sink_->records;
  }
  std::size_t count(const LogRecord& r) const {
    std::size_t n = 0;
    for (const auto& x : records()) n += x == r;
    return n;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex records_mu;
    std::vector<LogRecord> records;
    void sink_it_(const spdlog::details::log_msg& m) override {
      std::lock_guard lk(records_mu);
      records.push_back({std::string(m.logger_name.begin(), m.logger_name.end()), m.level,
                         std::string(m.payload.begin(), m.payload.end())});
    }
    void flush_() override {}
  };
  LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
  std::shared_ptr<Sink> sink_;
};

}  // namespace vl::test
