// The main view in the real launcher: it boots on the embedded page, calls the back end, shows
// the error banner with the backend unreachable, and none at all against a healthy one.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/dev_backend.h"
#include "support/news_backend.h"
#include "support/release_backend.h"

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

// Watches for a banner from the first moment and answers once the page has settled: the news
// cards are there, the status check has answered and the game server line says online.
constexpr const char* kHealthyProbe = R"JS(
  if (label !== "main") return null;
  let banner = null;
  const look = () => {
    const b = document.querySelector('[role="alert"]');
    if (b && banner === null) banner = b.innerText;
  };
  new MutationObserver(look).observe(document.documentElement, { childList: true, subtree: true });
  look();
  const q = (sel) => document.querySelector(sel);
  const cards = () => [...document.querySelectorAll('[data-testid="news-card"] h3')].map((h) => h.textContent);
  const status = () => (q('[data-testid="hero-status"]') || {}).innerText || "";
  const server = () => (q('[data-testid="hero-server"]') || { getAttribute: () => null }).getAttribute("data-state");
  const settled = () => cards().length > 0 && status() !== "" && !/Checking/.test(status()) && server() === "online";
  for (let i = 0; i < 1800 && !settled(); i++) await new Promise((r) => setTimeout(r, 50));
  look();
  return { banner, cards: cards(), status: status(), server: server() };
)JS";

TEST(MainView, AHealthyBackendShowsTheNewsAndNoBanner) {
  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::ReleaseSpec spec;
  spec.url = api.url("/builds/Vantorel-1.0.0.zip");
  spec.bytes = vl::test::archive_bytes(1024);
  releases.set_release("prod", vl::test::manifest_json(spec));
  vl::test::NewsRoutes news(api);

  XSession x;
  LaunchOptions options = with_script(kHealthyProbe);
  for (const char* var : {"VANTOREL_NEWS_API_BASE", "VANTOREL_LAUNCHER_API_BASE", "VANTOREL_CHAT_API_BASE"}) {
    options.env[var] = api.base_url();
  }
  options.env["LANGUAGE"] = "en";
  LauncherRun run(x, options);
  Json r = run.result("main", std::chrono::seconds(120));
  ASSERT_TRUE(r.is_object()) << r.dump();
  EXPECT_TRUE(r["banner"].is_null()) << "a banner appeared: " << r.dump();
  EXPECT_EQ(r["cards"], Json::array({"Winter update is live", "Server maintenance", "Community spotlight"}))
      << r.dump();
  EXPECT_EQ(r["server"], "online") << r.dump();
  EXPECT_EQ(r["status"], "Install 1.0.0 · Windows x64") << r.dump();
  EXPECT_GE(api.count(vl::test::kNewsRoute), 1u);
}

}  // namespace
}  // namespace vl::desktop_test
