/*
 * Checks that the news and launcher API addresses follow their environment variables at call time,
 * with a default when one is unset.
 */
#include "net/api_bases.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "build_config.h"

using namespace vl;
using namespace vl::net;

TEST(ApiBases, EnvironmentIsReadAtEveryCall) {
  unsetenv("VANTOREL_NEWS_API_BASE");
  EXPECT_EQ(news_api_base(), std::string("https://") + build::kDownloadHost);
  setenv("VANTOREL_NEWS_API_BASE", "", 1);
  EXPECT_EQ(news_api_base(), "");
  setenv("VANTOREL_NEWS_API_BASE", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(news_api_base(), "http://127.0.0.1:9/");
  // These bytes are not UTF-8, so the value is treated as if unset.
  setenv("VANTOREL_NEWS_API_BASE", "\xff\xfe", 1);
  EXPECT_EQ(news_api_base(), default_api_base());
  unsetenv("VANTOREL_NEWS_API_BASE");

  setenv("VANTOREL_LAUNCHER_API_BASE", " http://x ", 1);
  // Surrounding spaces are kept.
  EXPECT_EQ(launcher_api_base(), " http://x ");
  unsetenv("VANTOREL_LAUNCHER_API_BASE");
  EXPECT_EQ(launcher_api_base(), default_api_base());
}
