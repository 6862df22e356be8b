// Test fixtures for code that keeps files in the user's folders: a temporary home that
// XDG_DATA_HOME, XDG_CONFIG_HOME and HOME point into, and a capture of log records. Whole-file
// reads and writes (slurp, spit) come with it from files.h.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/files.h"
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
    if (v)
      ::setenv(name_.c_str(), v->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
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

// Stores the branch and the developer-mode flag through the settings cycle.
inline void store_branch(Branch branch, bool dev_mode_unlocked) {
  auto r = settings::update_settings([&](settings::LauncherSettings& s) {
    s.branch = branch;
    s.dev_mode_unlocked = dev_mode_unlocked;
  });
  ASSERT_TRUE(r.ok()) << r.error().text();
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
