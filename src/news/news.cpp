/*
 * Gets the published articles and makes their addresses usable by the page. fetch_news settles the
 * language and passes it to fetch_published, which checks the address, sends the request with
 * retries, decodes the body and then runs two passes over the items. The pass that adds the base
 * must come before the one that drops image paths, because a root-relative path has no http scheme
 * yet and would be dropped. Calls share no article state; each works on its own list.
 */
#include "news/news.h"

#include <thread>

#include "net/api_bases.h"
#include "net/http.h"
#include "news/backend_get.h"
#include "util/log.h"
#include "util/log_text.h"
#include "util/system_language.h"
#include "util/text.h"

namespace vl::news {

namespace {

using Clock = std::chrono::steady_clock;

// Begins with "/" and not with "//": a path on the backend's own host. "/" alone is one.
bool root_relative(std::string_view value) {
  return !value.empty() && value[0] == '/' && (value.size() == 1 || value[1] != '/');
}

// The length of a quoted src= or href= opening at pos (the quote included), 0 when none.
std::size_t opening_at(std::string_view html, std::size_t pos) {
  auto quoted_after = [&](std::string_view name) {
    const std::size_t len = name.size() + 1;
    // The size test comes first so that neither the compare nor the read of the quote at pos +
    // name.size() runs past the text. A match on src=" gives 5 and on href=' gives 6, the quote
    // counted in.
    if (html.size() - pos < len || html.compare(pos, name.size(), name) != 0) return std::size_t{0};
    const char q = html[pos + name.size()];
    return q == '"' || q == '\'' ? len : std::size_t{0};
  };
  if (auto n = quoted_after("src="); n != 0) return n;
  return quoted_after("href=");
}

std::string absolutize_html(std::string_view html, std::string_view base) {
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t open = opening_at(html, pos);
    if (open == 0) {
      out.push_back(html[pos++]);
      continue;
    }
    out.append(html.substr(pos, open));
    const char quote = html[pos + open - 1];
    const std::size_t start = pos + open;
    std::size_t end = html.find(quote, start);
    // A quote that is never closed makes the rest of the text the value, and the scan ends there.
    if (end == std::string_view::npos) end = html.size();
    const std::string_view value = html.substr(start, end - start);
    if (root_relative(value)) out.append(base);
    out.append(value);
    // The closing quote is copied as an ordinary character by the next step.
    pos = end;
  }
  return out;
}

bool http_address(std::string_view v) { return ascii_istarts_with(v, "http://") || ascii_istarts_with(v, "https://"); }

long long ms_since(Clock::time_point start) {
  // The steady clock keeps the logged duration right when the system time is changed during the
  // request.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

NewsError http_error(std::string detail) { return {NewsError::Kind::Http, std::move(detail)}; }

}  // namespace

const json::Record<NewsItem>& NewsItem::record() {
  using N = NewsItem;
  // Built on the first call and shared afterwards; the language guarantees that initialisation
  // happens once even when threads race. Only the two optional members are listed with field
  // instead of required.
  static const json::Record<N> r{"NewsItem",
                                 {
                                     json::required("id", &N::id),
                                     json::required("title", &N::title),
                                     json::required("content_html", &N::content_html),
                                     json::field("image_path", &N::image_path),
                                     json::field("image_id", &N::image_id),
                                     json::required("published", &N::published),
                                     json::required("sort_order", &N::sort_order),
                                     json::required("created_at", &N::created_at),
                                     json::required("updated_at", &N::updated_at),
                                 }};
  return r;
}

Result<std::vector<NewsItem>> parse_news_items(std::string_view body) {
  return json::decode<std::vector<NewsItem>>(body);
}

void absolutize_news_urls(std::vector<NewsItem>& items, std::string_view base) {
  const std::string b = net::trim_trailing_slashes(base);
  for (auto& item : items) {
    if (item.image_path && root_relative(*item.image_path)) item.image_path = b + *item.image_path;
    item.content_html = absolutize_html(item.content_html, b);
  }
}

void drop_unsafe_image_paths(std::vector<NewsItem>& items) {
  for (auto& item : items) {
    // A scheme-relative //h/a.png is not rewritten by absolutize_news_urls, so it fails this test
    // too and ends as none.
    if (item.image_path && !http_address(*item.image_path)) item.image_path.reset();
  }
}

Result<std::vector<NewsItem>, NewsError> fetch_published(const std::string& lang) {
  auto log = log::get(log::kNews);
  const std::string base = net::news_api_base();
  const std::string address = base + kNewsPath;
  if (auto ok = check_url(address); !ok) return fail(NewsError{NewsError::Kind::UrlBuild, ok.error()});
  const std::string url = net::append_query(address, {{"lang", lang}});
  log->info("fetch_published: GET {} (lang={})", log_cut(url), log_cut(lang));

  const auto start = Clock::now();
  // A placeholder that is never reported: the loop body runs at least once and overwrites it.
  Result<std::string, GetError> got = fail(GetError{});
  // Sends one and two are followed by a pause, and the third failure returns from inside the loop.
  // With the 15 s limit on each send, the longest wait is about 3 x 15 s + 2 x 0.8 s = 46.6 s.
  for (int attempt = 1;; ++attempt) {
    got = get_body(url);
    if (got || got.error().stage != GetError::Stage::Send) break;
    if (attempt == kNewsSends) {
      log->warn("fetch_published: network error: {}", got.error().error.message);
      return fail(http_error(got.error().error.message));
    }
    log->warn("fetch_published: transient send error (attempt {}): {}", attempt, got.error().error.message);
    std::this_thread::sleep_for(kNewsRetryPause);
  }
  // Only a Status or Body failure gets here, since a Send failure has either been retried or
  // returned above.
  if (!got) {
    if (got.error().stage == GetError::Stage::Status) {
      log->warn("fetch_published: HTTP error: {}", got.error().error.message);
    }
    return fail(http_error(got.error().error.message));
  }

  auto items = parse_news_items(*got);
  if (!items) return fail(http_error(kDecodeFailure));
  absolutize_news_urls(*items, base);
  drop_unsafe_image_paths(*items);
  log->info("fetch_published: returned {} items (lang={}, {}ms)", items->size(), log_cut(lang), ms_since(start));
  return std::move(items).value();
}

Result<std::vector<NewsItem>, NewsError> fetch_news(const std::optional<std::string>& lang) {
  auto log = log::get(log::kCore);
  const std::string chosen = lang ? *lang : system_language();
  log->info("fetch_news: invoked (lang={})", log_cut(chosen));
  auto items = fetch_published(chosen);
  if (!items) log->warn("fetch_news: failed: {}", items.error().text());
  return items;
}

}  // namespace vl::news
