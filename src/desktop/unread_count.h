// Where the desktop shows the application's unread count as a whole: the desktop entry's icon
// in docks and task bars (the main window's own icon carries a dot, set through its Window). A
// desktop layer that has such a place registers this as managed state of its App before the
// event loop runs; without it the count goes nowhere.
//
// Thread safety: `show` is set once before any command runs and may then be called from any
// thread.
#pragma once

#include <cstdint>
#include <functional>

namespace vl::desktop {

struct UnreadCount {
  std::function<void(std::int64_t count)> show;
};

}  // namespace vl::desktop
