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

 private:
  struct Impl;
  explicit Tray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::desktop::gtk
