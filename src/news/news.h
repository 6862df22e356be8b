// The backend's published news in one language: the request, the article record, its reader,
// and the rewriting that points root-relative picture and link addresses at the backend.
// Nothing is cached: every fetch makes one fresh request (with up to two more after sends that
// got no answer) and answers the backend's list in its own order.
//
// Thread safety: every function may be called from any thread; fetch_published blocks its
// caller (a command task) until it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/fetch_error.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::news {

// One article, as the backend sends it and the page receives it (keys in this order).
struct NewsItem {
  std::int64_t id = 0;
  std::string title;
  std::string content_html;  // untrusted markup: the page sanitises it before showing it
  std::optional<std::string> image_path;
  std::optional<std::int64_t> image_id;
  bool published = false;
  std::int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;

  static const json::Record<NewsItem>& record();
  bool operator==(const NewsItem&) const = default;
};

using NewsError = net::FetchError;

inline constexpr const char* kNewsPath = "/api/news/published";
inline constexpr int kNewsSends = 3;
inline constexpr std::chrono::milliseconds kNewsRetryPause{800};

// The whole body as one JSON array of articles (white space around it only), or the reader's
// error; a bad element fails the whole list.
Result<std::vector<NewsItem>> parse_news_items(std::string_view body);

// Rewrites, in place, every root-relative image_path and every root-relative value of a quoted
// src= or href= in content_html to the base (its trailing "/" removed) followed by the value.
// The markup is scanned once, left to right, by exact bytes; everything else is kept byte for
// byte.
void absolutize_news_urls(std::vector<NewsItem>& items, std::string_view base);

// The page puts image_path straight into a picture's address, where the sanitiser of the
// article body never looks: anything but an http or https address is handed on as none.
void drop_unsafe_image_paths(std::vector<NewsItem>& items);

// GET {news base}/api/news/published?lang=..., retried after a send that got no answer (three
// sends at most, 800 ms apart); a 400-599 answer or a body that does not decode ends at once.
Result<std::vector<NewsItem>, NewsError> fetch_published(const std::string& lang);

// The command body: the given language (even empty), else the system language.
Result<std::vector<NewsItem>, NewsError> fetch_news(const std::optional<std::string>& lang);

}  // namespace vl::news
