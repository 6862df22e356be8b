// The backend's push feed of short announcements: the request, the item record with its reader
// and writer, and the rule that turns a fetched page into what the front end shows.
//
// Thread safety: every function may be called from any thread; fetch_feed blocks its caller
// until the request ends (15 s at most) and keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/fetch_error.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::push {

// One announcement (keys in this order, category written as null when none).
struct PushFeedItem {
  std::int64_t id = 0;
  std::string title;
  std::string body;
  std::optional<std::string> category;
  std::string created_at;  // passed on unchanged

  static const json::Record<PushFeedItem>& record();
  bool operator==(const PushFeedItem&) const = default;
};

using PushFeedError = net::FetchError;

inline constexpr const char* kPushFeedPath = "/api/push/feed";
// The most items the front end is shown at once.
inline constexpr std::size_t kFeedPageLimit = 50;

// The whole body as one JSON array of items (white space around it only), or the reader's error.
Result<std::vector<PushFeedItem>> parse_push_feed_items(std::string_view body);

// The language as the feed knows it: exactly "tl" goes out as "fl", anything else unchanged.
std::string feed_language(std::string_view lang);

// {news base}/api/push/feed?since=N&lang=L, the base taken as it is (a trailing "/" stays).
Result<std::string, PushFeedError> feed_url(std::int64_t since, std::string_view lang);

// True when an account token sent to this address would cross the network in the clear: plain
// http to a host other than loopback.
bool token_in_the_clear(std::string_view url);

// One GET of the feed since an id; the account token, when given, as a Bearer authorization.
Result<std::vector<PushFeedItem>, PushFeedError> fetch_feed(std::int64_t since, const std::string& lang,
                                                            const std::optional<std::string>& token);

// The items above floor, largest id first (equal ids keep their order), at most 50.
std::vector<PushFeedItem> filter_push_feed(std::vector<PushFeedItem> items, std::int64_t floor);

}  // namespace vl::push
