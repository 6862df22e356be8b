/*
 * Builds the feed request, sends it once and decodes the answer. fetch_feed takes its address from
 * feed_url, adds the account token when there is one, and returns the items as received. Ordering,
 * the floor and the page limit are applied separately by filter_push_feed, so a caller can still
 * see the whole page first. The one thing kept between calls is the flag that limits a warning to
 * once per process.
 */
#include "push/feed.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "net/api_bases.h"
#include "net/http.h"
#include "net/url.h"
#include "news/backend_get.h"
#include "util/log.h"
#include "util/log_text.h"
#include "util/text.h"
#include "util/time_text.h"

namespace vl::push {

namespace {

PushFeedError http_error(std::string detail) { return {PushFeedError::Kind::Http, std::move(detail)}; }

// The host of "scheme://host[:port]", without the port; brackets of an IPv6 address kept.
std::string host_of_origin(std::string_view origin) {
  auto at = origin.find("://");
  if (at == std::string_view::npos) return {};
  std::string_view rest = origin.substr(at + 3);
  // The bracketed form is handled first because cutting at the first colon would split the
  // address: [::1]:8080 must give [::1]. Without a closing bracket, npos + 1 wraps to 0 and the
  // host comes out empty.
  if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (host.substr(0, 4) != "127.") return false;
  int parts = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      ++parts;
    } else if (!std::isdigit(static_cast<unsigned char>(host[i]))) {
      return false;
    }
  }
  return parts == 4;
}

}  // namespace

const json::Record<PushFeedItem>& PushFeedItem::record() {
  using P = PushFeedItem;
  // Initialised once on the first call, even when threads race. The category is the only key
  // listed with field, matching its optional member.
  static const json::Record<P> r{"PushFeedItem",
                                 {
                                     json::required("id", &P::id),
                                     json::required("title", &P::title),
                                     json::required("body", &P::body),
                                     json::field("category", &P::category),
                                     json::required("created_at", &P::created_at),
                                 }};
  return r;
}

Result<std::vector<PushFeedItem>> parse_push_feed_items(std::string_view body) {
  return json::decode<std::vector<PushFeedItem>>(body);
}

std::string feed_language(std::string_view lang) { return lang == "tl" ? std::string("fl") : std::string(lang); }

Result<std::string, PushFeedError> feed_url(std::int64_t since, std::string_view lang) {
  const std::string address = net::news_api_base() + kPushFeedPath;
  if (auto ok = news::check_url(address); !ok) return fail(PushFeedError{PushFeedError::Kind::UrlBuild, ok.error()});
  return net::append_query(address, {{"since", std::to_string(since)}, {"lang", feed_language(lang)}});
}

bool token_in_the_clear(std::string_view url) {
  const std::string origin = ascii_lower(net::origin_of(url));
  if (origin.rfind("http://", 0) != 0) return false;
  return !loopback_host(host_of_origin(origin));
}

Result<std::vector<PushFeedItem>, PushFeedError> fetch_feed(std::int64_t since, const std::string& lang,
                                                            const std::optional<std::string>& token) {
  auto log = log::get(log::kPush);
  auto url = feed_url(since, lang);
  if (!url) return fail(url.error());
  // The log tells whether a token is present, not what it is.
  log->info("push::fetch_feed: GET {} (since={}, lang={}, authed={})", log_cut(*url), since, log_cut(lang),
            token.has_value());

  net::Headers headers;
  if (token) {
    if (token_in_the_clear(*url)) {
      static std::atomic<bool> warned{false};
      // The exchange lets just one caller see false, so fetches running at the same time still
      // produce a single warning.
      if (!warned.exchange(true)) {
        log->warn("push::fetch_feed: the account token goes to {} over plain http", log_cut(net::origin_of(*url)));
      }
    }
    headers.emplace_back("Authorization", "Bearer " + *token);
  }

  // There is no second send here, unlike the news fetch; the poller asks again on its next pass.
  auto got = news::get_body(*url, std::move(headers));
  if (!got) {
    const auto& e = got.error();
    if (e.stage == news::GetError::Stage::Send) log->warn("push::fetch_feed: network error: {}", e.error.message);
    if (e.stage == news::GetError::Stage::Status) log->warn("push::fetch_feed: HTTP error: {}", e.error.message);
    return fail(http_error(e.error.message));
  }
  auto items = parse_push_feed_items(*got);
  // The reader's own reason is replaced by the fixed decode text, reported under the Http kind.
  if (!items) return fail(http_error(news::kDecodeFailure));
  log->info("push::fetch_feed: {} item(s) since id {}", items->size(), since);
  return std::move(items).value();
}

// Sorting has to come before the cut, otherwise the limit could drop the newest items. With floor
// 5, the ids 4, 9, 5, 7 become 9, 7: an item equal to the floor counts as cleared.
std::vector<PushFeedItem> filter_push_feed(std::vector<PushFeedItem> items, std::int64_t floor) {
  std::erase_if(items, [floor](const PushFeedItem& item) { return item.id <= floor; });
  std::stable_sort(items.begin(), items.end(),
                   [](const PushFeedItem& a, const PushFeedItem& b) { return a.id > b.id; });
  if (items.size() > kFeedPageLimit) items.resize(kFeedPageLimit);
  return items;
}

}  // namespace vl::push
