// Loggers by target. Every record carries its module as target ("vantorel_launcher_lib",
// "vantorel_launcher_lib::settings", ...). All loggers write to one shared set of sinks:
// standard output from the start, and the log file once start-up has opened it.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace vl::log {

inline constexpr const char* kCore = "vantorel_launcher_lib";
inline constexpr const char* kSettings = "vantorel_launcher_lib::settings";
inline constexpr const char* kUpdate = "vantorel_launcher_lib::update";
inline constexpr const char* kInstall = "vantorel_launcher_lib::install";
inline constexpr const char* kLaunch = "vantorel_launcher_lib::launch";
inline constexpr const char* kAuth = "vantorel_launcher_lib::auth";
inline constexpr const char* kNews = "vantorel_launcher_lib::news";
inline constexpr const char* kPush = "vantorel_launcher_lib::push";
inline constexpr const char* kToast = "vantorel_launcher_lib::toast";

// The logger of a target, made on first use. Thread-safe.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Adds a sink that every logger (existing and future) writes to.
void add_sink(spdlog::sink_ptr sink);
// Drops the standard-output sink (tests that count log lines use their own sink).
void remove_stdout_sink();

}  // namespace vl::log
