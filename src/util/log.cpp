/*
 * Hands out named loggers that all write through one fan-out sink, so a sink added later also
 * reaches loggers made earlier. A registry built on first use owns that sink and the map of
 * loggers. The registry's mutex guards the map, while the fan-out sink's own lock guards the list
 * of sinks.
 */
#include "util/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>
#include <string>

namespace vl::log {

namespace {
std::unique_ptr<spdlog::formatter> formatter() {
  return std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%dT%H:%M:%S.%eZ %l %n] %v",
                                                     spdlog::pattern_time_type::utc);
}

struct Registry {
  std::mutex mu;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> shared = std::make_shared<spdlog::sinks::dist_sink_mt>();
  spdlog::sink_ptr stdout_sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Registry() {
    shared->add_sink(stdout_sink);
    // Set after the sink is added: the fan-out sink passes a formatter only to the sinks it holds
    // at that moment.
    shared->set_formatter(formatter());
  }
};

Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lk(r.mu);
  auto it = r.loggers.find(target);
  if (it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.shared);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

void add_sink(spdlog::sink_ptr sink) {
  auto& r = registry();
  // Joining the fan-out sink brings no formatter, so the sink gets its own before the first record
  // can arrive.
  sink->set_formatter(formatter());
  r.shared->add_sink(std::move(sink));
}

void remove_stdout_sink() {
  auto& r = registry();
  r.shared->remove_sink(r.stdout_sink);
}

}  // namespace vl::log
