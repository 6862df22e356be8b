// The tray icon: a StatusNotifierItem with a menu, through libayatana-appindicator3 (the panel
// of the desktop shows it; without a StatusNotifier host the library falls back to an XEmbed
// tray icon, and a host that starts later picks the item up).
//
// What a click does is the panel's choice, within what the library exports: the item has a
// menu and no primary "Activate" action, so panels open the menu on a left or right click. A
// middle click (the item's secondary activation) chooses the menu's activation item directly,
// which for the launcher is "Open Vantorel". The item's title carries the tooltip text; panels
// show it on hover.
//
// Whether anyone can see the item is the panel's: the tray watches the StatusNotifierWatcher's
// name on the session bus and its IsStatusNotifierHostRegistered property (re-read at each of
// its host signals), and says when that changes. An XEmbed fallback icon is not counted: a
// desktop without a StatusNotifier host (stock GNOME) commonly shows neither.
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
  std::string tooltip;  // shown by the panel on hover (the item's title)
  struct Item {
    std::string id;
    std::string text;
  };
  std::vector<Item> items;    // in menu order; shown with these texts, no mnemonics
  std::string activate_item;  // the item a middle click (secondary activation) chooses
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
