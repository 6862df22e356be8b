// The push feed's record, its list on the wire, the page the front end is shown, the language
// the feed is asked in, and which addresses would carry the account token in the clear.
#include <gtest/gtest.h>

#include "push/feed.h"
#include "toast/toast.h"

using namespace vl;
using push::PushFeedItem;

namespace {
// The title matters only where two items share an id and must be told apart.
PushFeedItem item(std::int64_t id, std::string title = "t") {
  PushFeedItem p;
  p.id = id;
  p.title = std::move(title);
  return p;
}
// Reduces a result to its ids in their order, so one comparison checks both which items were kept
// and how they were sorted.
std::vector<std::int64_t> ids(const std::vector<PushFeedItem>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}
}  // namespace

// Object keys may come in another order and category may be missing or null; the array form needs
// exactly five values, with null for no category. Ids may be negative, but 1.0 and 1e2 fail
// although both are whole numbers in value.
TEST(PushRecords, DecodeTable) {
  const std::pair<std::string, bool> cases[] = {
      {"[]", true},
      {"\n [ ]\t", true},
      {R"([{"id":5,"title":"T","body":"B","category":"event","created_at":"c"}])", true},
      {R"([{"created_at":"c","body":"B","title":"T","id":-5}])", true},
      {R"([{"id":5,"title":"T","body":"B","category":null,"created_at":"c","x":[{"y":1}]}])", true},
      {R"([[5,"T","B",null,"c"]])", true},
      {R"([[5,"T","B","event","c"]])", true},
      {R"([[5,"T","B","event"]])", false},
      {R"([[5,"T","B","event","c","more"]])", false},
      {R"([{"id":5,"title":"T","body":"B"}])", false},
      {R"([{"id":5,"title":null,"body":"B","created_at":"c"}])", false},
      {R"([{"id":1.0,"title":"T","body":"B","created_at":"c"}])", false},
      {R"([{"id":1e2,"title":"T","body":"B","created_at":"c"}])", false},
      {R"([{"id":"5","title":"T","body":"B","created_at":"c"}])", false},
      {R"([{"id":5,"id":6,"title":"T","body":"B","created_at":"c"}])", false},
      {R"([{"id":5,"title":"T","body":"B","category":3,"created_at":"c"}])", false},
      {"{}", false},
      {"not json", false},
      {"[] []", false},
  };
  for (const auto& [body, ok] : cases) EXPECT_EQ(push::parse_push_feed_items(body).ok(), ok) << body;
}

TEST(PushRecords, WritesFiveKeysInOrder) {
  // Mixes both forms in one list, with the object's keys reversed, to show that neither the form
  // nor the key order read affects what is written.
  auto r = push::parse_push_feed_items(
      R"([[9,"T","B",null,"c"],{"created_at":"d","category":"x","body":"b","title":"t","id":-1}])");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(json::write_compact(json::encode(*r)),
            R"([{"id":9,"title":"T","body":"B","category":null,"created_at":"c"},)"
            R"({"id":-1,"title":"t","body":"b","category":"x","created_at":"d"}])");
}

// The floor is exclusive: with 10 as the floor, the item with id 10 is dropped while 11 stays.
TEST(PushRecords, FilterKeepsAboveTheFloorLargestFirstAtMostFifty) {
  EXPECT_EQ(ids(push::filter_push_feed({item(12), item(10), item(15), item(11)}, 10)),
            (std::vector<std::int64_t>{15, 12, 11}));
  EXPECT_TRUE(push::filter_push_feed({item(3), item(-1)}, 3).empty());
  // The lowest possible floor lets negative ids through, so nothing in the filter may assume that
  // ids start at zero.
  EXPECT_EQ(ids(push::filter_push_feed({item(-3), item(-9)}, INT64_MIN)), (std::vector<std::int64_t>{-3, -9}));

  // The ids arrive in ascending order, so sorting has to come before the cut. The largest fifty of
  // 1 to 60 run from 60 down to 11; cutting first would keep 1 to 50 instead.
  std::vector<PushFeedItem> sixty;
  for (int i = 1; i <= 60; ++i) sixty.push_back(item(i));
  auto top = push::filter_push_feed(sixty, 0);
  ASSERT_EQ(top.size(), 50u);
  EXPECT_EQ(top.front().id, 60);
  EXPECT_EQ(top.back().id, 11);

  // equal ids keep the order they came in
  auto same = push::filter_push_feed({item(4, "first"), item(7), item(4, "second")}, 0);
  // The item with id 7 takes the first place, which leaves the two with id 4 at positions 1 and 2.
  // A sort that is not stable could swap them.
  ASSERT_EQ(same.size(), 3u);
  EXPECT_EQ(same[1].title, "first");
  EXPECT_EQ(same[2].title, "second");
}

// Letter case, a region suffix or a leading space is enough to prevent the mapping; such text
// passes through unchanged, and so does an empty one.
TEST(PushRecords, FeedLanguageMapsOnlyExactTl) {
  const std::pair<std::string, std::string> cases[] = {{"tl", "fl"},   {"TL", "TL"}, {"tl-PH", "tl-PH"},
                                                       {" tl", " tl"}, {"en", "en"}, {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(push::feed_language(in), want) << in;
}

TEST(PushRecords, TokenInTheClearTable) {
  const std::pair<std::string, bool> cases[] = {
      {"http://api.example/api/push/feed", true},
      {"HTTP://Api.Example:8080/x", true},
      {"http://10.0.0.2/x", true},
      {"http://127.0.0.1:9000/x", false},
      {"http://127.1.2.3/x", false},
      {"http://localhost:3000/x", false},
      {"http://[::1]:3000/x", false},
      {"http://127.example.com/x", true},
      {"https://api.example/x", false},
  };
  for (const auto& [url, clear] : cases) EXPECT_EQ(push::token_in_the_clear(url), clear) << url;
}

// Unlike the feed encoder, which writes a missing category as null, the toast omits the key.
TEST(ToastPayloadJson, LeavesOutWhatIsNone) {
  toast::ToastPayload plain{5, "T", "B", std::nullopt, std::nullopt};
  EXPECT_EQ(json::write_compact(plain.to_json()), R"({"id":5,"title":"T","body":"B"})");
  // An id of 0 is still written: what drops a key is an empty optional, not a zero value.
  toast::ToastPayload chat{0, "Vantorel", "New private message", "chat", 42};
  EXPECT_EQ(json::write_compact(chat.to_json()),
            R"({"id":0,"title":"Vantorel","body":"New private message","category":"chat","peer_id":42})");
}
