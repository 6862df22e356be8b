// The toast pop-up in the real launcher under Xvfb and openbox: a toast raised before the
// pop-up's page calls in waits and is handed over by toast_window_ready, a later one arrives as
// "toast://show", the page's size request puts the pop-up at the bottom right of the main
// window's monitor without taking the focus from the main window, and a pop-up whose page never
// hides it is hidden by the watchdog.
#include <gtest/gtest.h>

#include "harness.h"
#include "settings/settings.h"
#include "startup_fixture.h"
#include "support/settings_env.h"

namespace vl::desktop_test {
namespace {

// The main page, once its window is active, raises the first toast and marks it in the shared storage of the pages; the
// pop-up's page waits for that mark, then calls in, raises a second toast and sizes itself.
constexpr const char* kScript = R"JS(
  const ipc = window.__VANTOREL_IPC__;
  const until = async (cond) => { while (!cond()) await new Promise((r) => setTimeout(r, 50)); };
  if (label === "main") {
    await until(() => document.hasFocus());
    await ipc.invoke("send_test_notification", { title: "First", body: "queued" });
    localStorage.setItem("vl-first-raised", "1");
    return "raised";
  }
  if (label !== "toast") return null;
  const live = [];
  ipc.onEvent((name, payload) => { if (name === "toast://show") live.push(payload); });
  await ipc.invoke("plugin:event|listen", { event: "toast://show", handler: 1 });
  await until(() => localStorage.getItem("vl-first-raised") === "1");
  const queued = await ipc.invoke("toast_window_ready");
  await ipc.invoke("send_test_notification", { title: "Second", body: "live" });
  await until(() => live.length > 0);
  await ipc.invoke("show_toast_window", { width: 300, height: 120 });
  return { queued, live };
)JS";

TEST(ToastPopup, QueueHandOverPlacementNoFocusAndWatchdog) {
  XSession x;
  LaunchOptions options = with_script(kScript);
  options.prepare = [](const std::filesystem::path& root) {
    vl::test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
    ASSERT_TRUE(settings::update_settings([](settings::LauncherSettings& s) { s.dev_mode_unlocked = true; }).ok());
  };
  LauncherRun run(x, options);
  std::optional<std::string> main;
  ASSERT_TRUE(eventually([&] {
    auto ids = x.find_windows("Vantorel Launcher");
    if (!ids.empty()) main = ids.front();
    return main.has_value();
  })) << run.process().output();
  x.run({"xdotool", "windowactivate", "--sync", *main});
  ASSERT_EQ(run.result("main"), "raised");

  const Json got = run.result("toast");
  EXPECT_EQ(got["queued"], Json::parse(R"([{"id":0,"title":"First","body":"queued","category":"test"}])"));
  EXPECT_EQ(got["live"], Json::parse(R"([{"id":0,"title":"Second","body":"live","category":"test"}])"));

  std::optional<std::string> popup;
  ASSERT_TRUE(eventually([&] {
    auto ids = x.find_windows("Vantorel");
    if (!ids.empty()) popup = ids.front();
    return popup.has_value();
  })) << run.process().output();
  // The harness's screen is 1600 x 1200 at scale 1: 16 px from the right, 56 px from the bottom.
  ASSERT_TRUE(eventually([&] {
    auto g = x.geometry(*popup);
    return g && g->x == 1600 - 300 - 16 && g->y == 1200 - 120 - 56 && g->width == 300 && g->height == 120;
  })) << x.run({"xwininfo", "-id", *popup});
  EXPECT_EQ(x.run({"xdotool", "getactivewindow"}).find(*main), 0u) << "showing the pop-up took the focus";
  const std::string state = x.run({"xprop", "-id", *popup, "_NET_WM_STATE"});
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;

  // The page never hides it: the watchdog does, a little after 20 s.
  EXPECT_TRUE(eventually([&] { return x.find_windows("Vantorel").empty(); }, 90s));
  EXPECT_TRUE(eventually([&] { return output_contains(run.process(), "force-hiding"); }, 30s))
      << run.process().output();
}

}  // namespace
}  // namespace vl::desktop_test
