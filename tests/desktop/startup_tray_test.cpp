// The tray icon as a panel sees it: the test plays the desktop's StatusNotifier host on a
// private session bus, takes the launcher's item when it registers, reads its identifier,
// title, icon and menu, and uses the menu and the item's activation as a panel does.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "status_notifier_watcher.h"

namespace vl::desktop_test {
namespace {

using Item = StatusNotifierItem;

TEST(StartupTray, TheItemOnAStatusNotifierHostShowsTheWindowAndQuits) {
  XSession x;
  StartupHome home;
  home.change_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
  Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, true);
  auto address = bus.wait_line("unix:", 30s);
  ASSERT_TRUE(address) << bus.output();
  Watcher watcher(*address);
  ASSERT_TRUE(watcher.owns_name());

  auto run = start_launcher(x, home, {}, {}, Bus{Bus::Kind::Address, *address});
  auto item = watcher.wait_item(kStartTimeout);
  ASSERT_TRUE(item) << run->output();
  GDBusConnection* c = watcher.connection();

  auto texts = item_texts(c, *item);
  EXPECT_EQ(texts["Id"], "vantorel-tray");
  EXPECT_EQ(texts["Title"], "Vantorel Launcher");  // what panels show on hover
  EXPECT_EQ(texts["Status"], "Active");
  // The icon: the application's default window icon, written where the panel can read it.
  auto icon = std::filesystem::path(texts["IconThemePath"]) / (texts["IconName"] + ".png");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
  ASSERT_NE(pixbuf, nullptr) << icon;
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
  g_object_unref(pixbuf);

  const std::string menu_path = texts["Menu"];
  ASSERT_FALSE(menu_path.empty());
  std::vector<MenuEntry> menu;
  ASSERT_TRUE(eventually([&] { return (menu = menu_entries(c, *item, menu_path)).size() == 2; }, 30s));
  EXPECT_EQ(menu[0].label, "Open Vantorel");
  EXPECT_EQ(menu[1].label, "Quit");
  for (const auto& e : menu) {
    EXPECT_TRUE(e.enabled) << e.label;
    EXPECT_NE(e.type, "separator");
  }

  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << run->output();

  // The item's activation (a panel's middle click) and "Open Vantorel" each bring back the
  // window that was closed to the tray.
  ASSERT_TRUE(eventually([&] { return output_contains(*run, "tray: a StatusNotifier host shows the tray icon"); }))
      << run->output();
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  std::string error;
  GVariant* r = call_item(c, *item, item->path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                          g_variant_new("(ii)", 0, 0), &error);
  ASSERT_NE(r, nullptr) << error;
  g_variant_unref(r);
  ASSERT_TRUE(eventually([&] { return visible_main(x) == main; }, 30s));

  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  ASSERT_TRUE(click_menu_entry(c, *item, menu_path, menu[0].id));
  ASSERT_TRUE(eventually([&] { return visible_main(x) == main; }, 30s));
  EXPECT_EQ(xprop(x, *main, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);

  // "Quit" ends the launcher with exit code 0.
  EXPECT_FALSE(run->wait(1s).has_value());
  click_menu_entry(c, *item, menu_path, menu[1].id);  // the answer may not come: the process is ending
  EXPECT_EQ(run->wait(60s), 0) << run->output();
}

}  // namespace
}  // namespace vl::desktop_test
