// The unread count where Linux docks and task bars read one for a desktop entry: the
// com.canonical.Unity.LauncherEntry "Update" signal on the session bus, naming the entry by its
// application URI ("application://<desktop file id>") with the count and whether it is shown.
// Docks that draw the desktop entry's icon never see the dot in the window's own icon; this is
// what they show instead.
//
// Thread safety: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vl::desktop::gtk {

class LauncherEntry {
 public:
  // desktop_id: the desktop entry's file name, "app.vantorel.launcher.desktop".
  explicit LauncherEntry(const std::string& desktop_id);
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Shows count (below 1: hides the count, sent as 0). Sent when the shown count changes, and
  // the first time, so a count a dock kept from an earlier run is replaced. Without a session
  // bus nothing is sent.
  void set_count(std::int64_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::desktop::gtk
