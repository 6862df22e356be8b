// The tray icon: a StatusNotifierItem of the launcher's own on the D-Bus session bus, with its
// menu exported through libdbusmenu. The panel of the desktop (a StatusNotifier host) shows it;
// a host that starts later, or comes back, finds it through the StatusNotifierWatcher.
//
// What the panel's clicks do: the item is not a menu (ItemIsMenu false), so a left click is the
// item's activation, which chooses the activation item ("Open Vantorel" for the launcher); a
// right click opens the menu, which the panel draws from the exported menu, or which the item
// pops up itself when the panel asks it to (ContextMenu). A middle click and scrolling do
// nothing. The tooltip is the item's ToolTip (and its Title); the icon is sent as pixmaps made
// from the application's default window icon at the sizes panels draw.
//
// Whether anyone can see the item is the panel's: the tray watches the StatusNotifierWatcher's
// name on the session bus and its IsStatusNotifierHostRegistered property (re-read at each of
// its host signals), and says when that changes. A desktop without a StatusNotifier host (stock
// GNOME) shows no tray icon.
//
// Thread safety: create and destroy on the main thread; the callbacks run there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl::desktop::gtk {

struct TrayConfig {
  std::string id;       // the item's identifier
  std::string tooltip;  // shown by the panel on hover (the item's tooltip and title)
  struct Item {
    std::string id;
    std::string text;
  };
  std::vector<Item> items;    // in menu order; shown with these texts, no mnemonics
  std::string activate_item;  // the item the icon's activation (a left click) chooses
  std::function<void(std::string_view item_id)> on_menu;
  // Called with true once a StatusNotifier host is known to show the item, with false when
  // none does (also once at start when there is none), each time that changes.
  std::function<void(bool host_present)> on_host_changed;
};

class Tray {
 public:
  // Fails when there is no D-Bus session bus to publish the item on. The icon is the
  // application's default window icon when there is one, else the item has none.
  static Result<std::unique_ptr<Tray>> create(TrayConfig config);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Chooses a menu item as a click in the menu would (also used by tests).
  void choose(std::string_view item_id);
  // True while a StatusNotifier host is known to be there.
  bool host_present() const;

 private:
  struct Impl;
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::desktop::gtk
