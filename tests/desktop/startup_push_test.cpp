// The push poller in the real launcher under Xvfb, started by the set-up step against the dev
// backend (its period shortened): the announcements there at the start stay quiet, and one
// published after the first pass is handed over as a toast on the next pass.
#include <gtest/gtest.h>

#include "startup_fixture.h"
#include "support/dev_backend.h"
#include "support/news_backend.h"

namespace vl::desktop_test {
namespace {

TEST(StartupPush, AnAnnouncementPublishedAfterTheFirstPassIsToastedOnTheNext) {
  XSession x;
  StartupHome home;
  home.change_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
  vl::test::DevBackend api;
  vl::test::NewsRoutes news(api);
  news.publish(vl::test::push_json(1, "Known", "Already there at the start"));
  news.publish(vl::test::push_json(2, "Also known", "Already there at the start"));

  auto run = start_launcher(x, home, {"--minimized"},
                            {{"VANTOREL_NEWS_API_BASE", api.base_url()},
                             {"VANTOREL_LAUNCHER_API_BASE", api.base_url()},
                             {"VANTOREL_TEST_PUSH_PERIOD_MS", "1500"}});
  ASSERT_TRUE(eventually([&] { return output_contains(*run, "push::fetch_feed: 2 item(s) since id 0"); }))
      << run->output();
  EXPECT_FALSE(output_contains(*run, "toast 1 ")) << run->output();
  EXPECT_TRUE(eventually([&] { return home.read_settings().last_seen_push_id == 2; }, 30s));

  news.publish(vl::test::push_json(3, "Double XP weekend", "Every match gives double XP", "event"));
  ASSERT_TRUE(eventually([&] { return output_contains(*run, "toast 3 "); }, 60s)) << run->output();
  EXPECT_TRUE(eventually([&] { return home.read_settings().last_seen_push_id == 3; }, 30s));
  EXPECT_FALSE(output_contains(*run, "toast 1 "));
  EXPECT_FALSE(output_contains(*run, "toast 2 "));
  for (const auto& r : api.requests_for(vl::test::kPushFeedRoute)) {
    EXPECT_FALSE(r.header("authorization").has_value());
  }
}

}  // namespace
}  // namespace vl::desktop_test
