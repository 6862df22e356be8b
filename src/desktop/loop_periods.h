// Periods of the launcher's background loops that the desktop tests may shorten. Only the
// launcher the desktop tests drive registers this state (from its test hooks); in the shipped
// launcher no one does, and every loop keeps its own period.
//
// Thread safety: registered once on the main thread before the loops start; read-only after.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vl::desktop {

struct LoopPeriods {
  std::map<std::string, std::chrono::milliseconds, std::less<>> by_loop;

  std::optional<std::chrono::milliseconds> find(std::string_view loop) const {
    auto it = by_loop.find(loop);
    if (it == by_loop.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace vl::desktop
