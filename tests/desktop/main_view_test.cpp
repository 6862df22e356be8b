// The main view in the real launcher: it boots on the embedded page, calls the back end, and
// with the backend unreachable shows the error banner.
#include <gtest/gtest.h>

#include "harness.h"

namespace vl::desktop_test {
namespace {

constexpr const char* kBannerProbe = R"JS(
  if (label !== "main") return null;
  const text = () => document.body ? document.body.innerText : "";
  const banner = () => document.querySelector('[role="alert"]');
  for (let i = 0; i < 1200 && !(banner() && /0\.5\.12/.test(text())); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    banner: banner() ? banner().innerText : null,
    version: /0\.5\.12/.test(text()),
    buttons: [...document.querySelectorAll("button")].length,
  };
)JS";

TEST(MainView, BootsAndShowsTheBannerWhenTheBackendIsUnreachable) {
  XSession x;
  LaunchOptions options = with_script(kBannerProbe);
  // Nothing listens on port 1: every backend request fails to connect.
  for (const char* var : {"VANTOREL_NEWS_API_BASE", "VANTOREL_LAUNCHER_API_BASE", "VANTOREL_CHAT_API_BASE"}) {
    options.env[var] = "http://127.0.0.1:1";
  }
  LauncherRun run(x, options);
  Json r = run.result("main", std::chrono::seconds(120));
  ASSERT_TRUE(r.is_object()) << r.dump();
  EXPECT_TRUE(r["version"].get<bool>()) << "the version footer shows the back end's answer";
  ASSERT_TRUE(r["banner"].is_string()) << r.dump();
  EXPECT_FALSE(r["banner"].get<std::string>().empty());
  EXPECT_GT(r["buttons"].get<int>(), 2);
  const auto shot = x.screenshot(run.home() / "main-view-banner.png");
  EXPECT_FALSE(shot.empty());
}

}  // namespace
}  // namespace vl::desktop_test
