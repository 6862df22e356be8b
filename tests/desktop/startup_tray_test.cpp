// The tray icon as a panel sees it: the test plays the desktop's StatusNotifier host on a
// private session bus, takes the launcher's item when it registers, reads its identifier,
// tooltip, icon and menu, and clicks it as a panel does: a left click (the item's activation),
// a right click (the item's own pop-up menu, or the exported menu's items), a middle click and
// scrolling. Like a dock on that bus, it also reads the unread count the launcher sends for its
// desktop entry.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "startup_fixture.h"
#include "status_notifier_watcher.h"
#include "x11_map_events.h"

namespace vl::desktop_test {
namespace {

using Item = StatusNotifierItem;
using Shown = MapEvents::Kind;

std::string argb_text(std::uint32_t p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", p);
  return buf;
}

// The pixel of the default icon file as the item's pixmaps carry it (0xAARRGGBB).
std::uint32_t png_argb(GdkPixbuf* p, int x, int y) {
  const guint8* px = gdk_pixbuf_read_pixels(p) + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(p) +
                     static_cast<std::ptrdiff_t>(x) * gdk_pixbuf_get_n_channels(p);
  const std::uint32_t a = gdk_pixbuf_get_has_alpha(p) ? px[3] : 255;
  return a << 24 | std::uint32_t(px[0]) << 16 | std::uint32_t(px[1]) << 8 | px[2];
}

bool close_enough(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 8) return false;
  }
  return true;
}

void call_ok(GDBusConnection* c, const Item& item, const char* method, GVariant* args) {
  std::string error;
  GVariant* r = call_item(c, item, item.path, "org.kde.StatusNotifierItem", method, args, &error);
  ASSERT_NE(r, nullptr) << method << ": " << error;
  g_variant_unref(r);
}

// A private bus with a watcher of the test's own and the launcher on it.
struct TrayRun {
  XSession x;
  StartupHome home;
  std::unique_ptr<Child> bus;
  std::unique_ptr<Watcher> watcher;
  std::unique_ptr<Child> launcher;
  std::optional<Item> item;

  explicit TrayRun(std::map<std::string, std::string> env = {}) {
    home.change_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
    bus = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                  std::map<std::string, std::string>{}, true);
    auto address = bus->wait_line("unix:", 30s);
    if (!address) {
      ADD_FAILURE() << bus->output();
      return;
    }
    watcher = std::make_unique<Watcher>(*address);
    EXPECT_TRUE(watcher->owns_name());
    launcher = start_launcher(x, home, {}, std::move(env), Bus{Bus::Kind::Address, *address});
    item = watcher->wait_item(kStartTimeout);
    EXPECT_TRUE(item) << launcher->output();
  }
  GDBusConnection* c() const { return watcher->connection(); }
};

TEST(StartupTray, TheItemOnAStatusNotifierHostShowsTheWindowAndQuits) {
  TrayRun run;
  ASSERT_TRUE(run.item);
  const Item& item = *run.item;
  GDBusConnection* c = run.c();
  auto& x = run.x;

  // What a panel reads: a plain item (not a menu), its texts, its menu, its icon.
  auto texts = item_texts(c, item);
  EXPECT_EQ(texts["Id"], "vantorel-tray");
  EXPECT_EQ(texts["Title"], "Vantorel Launcher");
  EXPECT_EQ(texts["Status"], "Active");
  EXPECT_EQ(texts["Category"], "ApplicationStatus");
  GVariant* is_menu = item_property(c, item, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "a left click must reach the item, not open the menu";
  g_variant_unref(is_menu);
  auto tooltip = item_tooltip(c, item);
  ASSERT_TRUE(tooltip);
  EXPECT_EQ(tooltip->title, "Vantorel Launcher");  // what panels show on hover
  EXPECT_EQ(tooltip->description, "");

  // The icon: the default window icon as pixmaps at the sizes panels draw, from 16 to 64 px.
  GVariant* icon_value = item_property(c, item, "IconPixmap");
  auto pixmaps = pixmaps_of(icon_value);
  if (icon_value != nullptr) g_variant_unref(icon_value);
  std::vector<int> sizes;
  for (const auto& p : pixmaps) {
    EXPECT_EQ(p.width, p.height);
    EXPECT_EQ(p.argb.size(), static_cast<std::size_t>(p.width) * p.height) << p.width << " px";
    sizes.push_back(p.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
  GdkPixbuf* png = gdk_pixbuf_new_from_file(VL_ICON_DIR "/32x32.png", nullptr);
  ASSERT_NE(png, nullptr);
  for (const auto& p : pixmaps) {
    if (p.width != 32 || p.argb.empty()) continue;
    // Byte order and colour: the pixmap matches the icon file, in the middle, where its
    // colours are, and at a corner.
    for (const auto& [px, py] : {std::pair{16, 16}, std::pair{8, 20}, std::pair{0, 0}, std::pair{24, 10}}) {
      const auto got = p.argb[static_cast<std::size_t>(py) * 32 + px];
      const auto want = png_argb(png, px, py);
      EXPECT_TRUE(close_enough(got, want)) << px << "," << py << ": " << argb_text(got) << " for " << argb_text(want);
    }
  }
  g_object_unref(png);

  const std::string menu_path = texts["Menu"];
  ASSERT_FALSE(menu_path.empty());
  std::vector<MenuEntry> menu;
  ASSERT_TRUE(eventually([&] { return (menu = menu_entries(c, item, menu_path)).size() == 2; }, 30s));
  EXPECT_EQ(menu[0].label, "Open Vantorel");
  EXPECT_EQ(menu[1].label, "Quit");
  for (const auto& e : menu) {
    EXPECT_TRUE(e.enabled) << e.label;
    EXPECT_NE(e.type, "separator");
  }

  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] { return (main = visible_main(x)).has_value(); })) << run.launcher->output();
  ASSERT_TRUE(eventually([&] {
    return output_contains(*run.launcher, "tray: a StatusNotifier host shows the tray icon");
  })) << run.launcher->output();
  MapEvents events(x.display(), std::stoul(*main, nullptr, 0));

  // A middle click and scrolling leave the window closed to the tray; a right click's pop-up
  // menu, mapped after whatever those two did, opens it with "Open Vantorel".
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  call_ok(c, item, "SecondaryActivate", g_variant_new("(ii)", 0, 0));
  call_ok(c, item, "Scroll", g_variant_new("(is)", 120, "vertical"));
  call_ok(c, item, "ContextMenu", g_variant_new("(ii)", 400, 300));
  ASSERT_TRUE(eventually([&] { return events.popups_open() == 1; }, 30s)) << run.launcher->output();
  EXPECT_EQ(events.window_events(), (std::vector<Shown>{Shown::Hidden}));
  // The menu in the theme's dark variant, like the pages: its face at the click.
  expect_drawn_dark(x, fresh_output_dir("tray-menu") / "menu.png", {402, 302, 60, 40}, "the menu");
  x.run({"xdotool", "key", "Down", "Return"});
  ASSERT_TRUE(eventually([&] { return visible_main(x) == main; }, 30s));
  ASSERT_TRUE(eventually([&] { return events.popups_open() == 0; }, 30s));

  // A left click (the item's activation) shows the window once: a second one while it is shown
  // does not hide it again (the next pop-up comes after anything the second click did).
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  call_ok(c, item, "Activate", g_variant_new("(ii)", 0, 0));
  ASSERT_TRUE(eventually([&] { return visible_main(x) == main; }, 30s));
  call_ok(c, item, "Activate", g_variant_new("(ii)", 0, 0));
  call_ok(c, item, "ContextMenu", g_variant_new("(ii)", 400, 300));
  ASSERT_TRUE(eventually([&] { return events.popups_mapped() == 2; }, 30s)) << run.launcher->output();
  EXPECT_EQ(events.window_events(), (std::vector<Shown>{Shown::Hidden, Shown::Shown, Shown::Hidden, Shown::Shown}));
  x.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(eventually([&] { return events.popups_open() == 0; }, 30s));
  EXPECT_TRUE(visible_main(x));

  // The panel's own drawing of the menu: "Open Vantorel" brings the window back on the taskbar.
  close_with_keyboard(x, *main);
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 30s));
  ASSERT_TRUE(click_menu_entry(c, item, menu_path, menu[0].id));
  ASSERT_TRUE(eventually([&] { return visible_main(x) == main; }, 30s));
  EXPECT_EQ(xprop(x, *main, "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);

  // "Quit" ends the launcher with exit code 0.
  EXPECT_FALSE(run.launcher->wait(1s).has_value());
  click_menu_entry(c, item, menu_path, menu[1].id);  // the answer may not come: the process is ending
  EXPECT_EQ(run.launcher->wait(60s), 0) << run.launcher->output();
}

// The main page sets the unread count to 1, 250 and 0 once its own first count (at mount) has
// gone.
constexpr const char* kCountScript = R"JS(
  if (label !== "main") return null;
  const ipc = window.__VANTOREL_IPC__;
  const until = async (cond) => { while (!cond()) await new Promise((r) => setTimeout(r, 50)); };
  await until(() => /\d/.test(document.querySelector("footer")?.textContent ?? ""));
  const answers = [];
  for (const count of [1, 250, 0]) answers.push(await ipc.invoke("set_unread_badge", { count }));
  return answers;
)JS";

TEST(StartupTray, TheUnreadCountGoesToDocksForTheDesktopEntry) {
  auto script = make_temp_dir("count-script") / "count.js";
  std::ofstream(script) << kCountScript;
  TrayRun run({{"VANTOREL_TEST_SCRIPT", script.string()}});
  ASSERT_TRUE(run.item);
  // From the first count of 1 on: the three counts, in order, each shown only above 0.
  std::vector<LauncherCount> counts;
  auto from_first_one = [&] {
    auto all = run.watcher->launcher_counts();
    auto at = std::find_if(all.begin(), all.end(), [](const LauncherCount& c) { return c.count == 1; });
    counts.assign(at, all.end());
    return counts.size() >= 3;
  };
  ASSERT_TRUE(eventually(from_first_one)) << run.launcher->output();
  const struct {
    std::int64_t count;
    bool visible;
  } want[] = {{1, true}, {250, true}, {0, false}};
  ASSERT_EQ(counts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("count " + std::to_string(want[i].count));
    EXPECT_EQ(counts[i].app_uri, "application://app.vantorel.launcher.desktop");
    EXPECT_EQ(counts[i].count, want[i].count);
    EXPECT_EQ(counts[i].visible, want[i].visible);
  }
  std::filesystem::remove_all(script.parent_path());
}

}  // namespace
}  // namespace vl::desktop_test
