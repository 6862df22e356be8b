// The news article record, its list on the wire, and the rewriting of root-relative picture and
// link addresses; the control-character escape of logged text.
#include <gtest/gtest.h>

#include "net/http.h"
#include "news/news.h"
#include "util/log_text.h"

using namespace vl;
using news::NewsItem;

namespace {

// Holds the nine keys in the order the encoder writes them, without spaces. The writing test
// compares its output with this text byte for byte, so a new key, another order or added white
// space here breaks that test as well as the decoding one.
const char* kFull =
    R"({"id":7,"title":"T","content_html":"<p>x</p>","image_path":"/a.png","image_id":3,"published":true,)"
    R"("sort_order":-2,"created_at":"c","updated_at":"u"})";

// Leaves the remaining fields at their defaults; the rewriting tests look at nothing but
// content_html and image_path.
NewsItem item_with(std::string html, std::optional<std::string> image = std::nullopt) {
  NewsItem n;
  n.content_html = std::move(html);
  n.image_path = std::move(image);
  return n;
}

}  // namespace

// Runs list texts through parse_news_items and compares success or failure, then the number of
// records. Rows that should fail leave items at 0, which is not looked at.
TEST(NewsRecords, DecodeTable) {
  struct Case {
    std::string body;
    bool ok;
    std::size_t items = 0;
  };
  // Has neither image_path nor image_id, so its row passes only while both keys may be missing
  // altogether, not just null. It also stands in front of a bare 1 further down, where a good
  // first element must not save the list.
  const std::string ok_min =
      R"({"id":1,"title":"T","content_html":"","published":false,"sort_order":0,"created_at":"c","updated_at":"u"})";
  // Most failing objects differ from a good one in a single point: a key missing, a known key
  // given twice, null or the wrong type for a required value. An id written as 1.0 fails although
  // its value is whole, and 9223372036854775808 fails because it is one more than a signed 64-bit
  // integer can hold. White space around the list is accepted, but other text after it is not.
  const Case cases[] = {
      {"[]", true, 0},
      {" \t\r\n[] \n", true, 0},
      {"[" + std::string(kFull) + "]", true, 1},
      {"[" + ok_min + "]", true, 1},
      // optional fields as null, an unknown key (even twice, with a nested value) skipped
      {R"([{"id":1,"title":"T","content_html":"","image_path":null,"image_id":null,"published":true,)"
       R"("sort_order":0,"created_at":"c","updated_at":"u","extra":{"a":[1]},"extra":2}])",
       true, 1},
      // the array form: nine values, optional ones as null; eight fail
      {R"([[1,"T","<p/>",null,null,true,0,"c","u"]])", true, 1},
      {R"([[1,"T","<p/>",null,null,true,0,"c"]])", false},
      {R"([[1,"T","<p/>",null,null,true,0,"c","u","x"]])", false},
      {"{}", false},
      {"plain text", false},
      {"[] x", false},
      {"[" + ok_min + ",1]", false},
      {R"([{"title":"T","content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])", false},
      {R"([{"id":1,"id":1,"title":"T","content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
      {R"([{"id":1,"title":null,"content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
      {R"([{"id":1,"title":"T","content_html":"","sort_order":0,"created_at":"c","updated_at":"u"}])", false},
      {R"([{"id":1.0,"title":"T","content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
      {R"([{"id":"1","title":"T","content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
      {R"([{"id":9223372036854775808,"title":"T","content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
      {R"([{"id":1,"title":"T","content_html":"","published":1,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
      {R"([{"id":1,"title":5,"content_html":"","published":true,"sort_order":0,"created_at":"c","updated_at":"u"}])",
       false},
  };
  for (const auto& c : cases) {
    auto r = news::parse_news_items(c.body);
    EXPECT_EQ(r.ok(), c.ok) << c.body;
    // The size can be read only from a successful result. A wrong outcome has been reported by the
    // check above, so the loop simply goes on to the next row.
    if (r && c.ok) {
      EXPECT_EQ(r->size(), c.items) << c.body;
    }
  }
}

// Decoding and then encoding must give the fixed object form, whichever form was read.
TEST(NewsRecords, WritesAllNineKeysInOrderWithNullForNone) {
  auto full = news::parse_news_items(std::string("[") + kFull + "]");
  // Has to stop the test, since the next statement dereferences the result.
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(json::write_compact(json::encode(*full)), std::string("[") + kFull + "]");

  // Goes in as an array and comes out as an object with its keys. The two missing picture values
  // must be written as null, not left out.
  auto bare = news::parse_news_items(R"([[1,"T","h",null,null,false,5,"c","u"]])");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(json::write_compact(json::encode(*bare)),
            R"([{"id":1,"title":"T","content_html":"h","image_path":null,"image_id":null,"published":false,)"
            R"("sort_order":5,"created_at":"c","updated_at":"u"}])");
}

TEST(NewsRewrite, MarkupTable) {
  // Has no slash at its end, so joining it to a value such as /a.png gives exactly one slash
  // between them.
  const std::string B = "https://api.example";
  const std::pair<std::string, std::string> cases[] = {
      {"<img src='/a.png'>", "<img src='" + B + "/a.png'>"},
      {R"(<img src="/a.png">)", R"(<img src=")" + B + R"(/a.png">)"},
      {R"(<a href="/n/1">x</a>)", R"(<a href=")" + B + R"(/n/1">x</a>)"},
      {"<a href='/'>home</a>", "<a href='" + B + "/'>home</a>"},
      // the tail of a longer name matches; other spellings do not
      {"<img data-src='/lazy.png'>", "<img data-src='" + B + "/lazy.png'>"},
      {"<a xhref='/x'>", "<a xhref='" + B + "/x'>"},
      {"<img SRC='/a.png'>", "<img SRC='/a.png'>"},
      {"<img src = '/a.png'>", "<img src = '/a.png'>"},
      {"<img src=/a.png>", "<img src=/a.png>"},
      {"<img srcset='/a.png 2x'>", "<img srcset='/a.png 2x'>"},
      // not root-relative
      {"<a href='#top'>", "<a href='#top'>"},
      {"<a href='news/2'>", "<a href='news/2'>"},
      {"<a href='mailto:x'>", "<a href='mailto:x'>"},
      {"<a href='//host/a'>", "<a href='//host/a'>"},
      {"<a href='http://h/a'><a href=\"https://h/b\">", "<a href='http://h/a'><a href=\"https://h/b\">"},
      {"<a href=''>", "<a href=''>"},
      // no closing quote: the rest of the text is the value
      {"<img src='/a.png and more", "<img src='" + B + "/a.png and more"},
      // the scan never looks inside a value
      {R"(<a href='/x?q=src="/y"'>)", R"(<a href=')" + B + R"(/x?q=src="/y"'>)"},
      {R"(<a href="/s?a='1'&b='2'">)", R"(<a href=")" + B + R"(/s?a='1'&b='2'">)"},
      // plain text and comments are no exception; too short a tail is copied
      {"say src='/t' <!-- href=\"/c\" -->", "say src='" + B + "/t' <!-- href=\"" + B + "/c\" -->"},
      {"src=", "src="},
      {"href=\"", "href=\""},
      {"", ""},
  };
  // The rewriting works in place, so a fresh list is built for each row.
  for (const auto& [in, want] : cases) {
    std::vector<NewsItem> items{item_with(in)};
    news::absolutize_news_urls(items, B);
    EXPECT_EQ(items[0].content_html, want) << in;
  }
}

// Checks the picture field and the markup of one item together, since a single call rewrites both
// from the same base.
TEST(NewsRewrite, ImagePathAndBaseTable) {
  struct Case {
    std::string base;
    std::optional<std::string> image;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"https://h/", "/media/a.png", "https://h/media/a.png"},
      {"https://h///", "/media/a.png", "https://h/media/a.png"},
      {"https://h/cms/", "/media/a.png", "https://h/cms/media/a.png"},
      {"https://h", "/", "https://h/"},
      {"https://h", "//cdn/a.png", "//cdn/a.png"},
      {"https://h", "http://x/a.png", "http://x/a.png"},
      {"https://h", "media/a.png", "media/a.png"},
      {"https://h", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<NewsItem> items{item_with("<img src='/i.png'>", c.image)};
    news::absolutize_news_urls(items, c.base);
    EXPECT_EQ(items[0].image_path, c.want) << c.base << " " << c.image.value_or("<none>");
    EXPECT_EQ(items[0].content_html, "<img src='" + net::trim_trailing_slashes(c.base) + "/i.png'>");
  }
}

// The values go in as they stand, with no rewriting first. An http or https address stays, with
// the scheme in either letter case and its spelling unchanged; relative, host-relative and empty
// values become none, as do other schemes.
TEST(NewsRewrite, PictureAddressesThatAreNotHttpAreDropped) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"https://h/a.png", "https://h/a.png"},
      {"HTTP://h/a.png", "HTTP://h/a.png"},
      {"javascript:alert(1)", std::nullopt},
      {"data:image/svg+xml,<svg onload=alert(1)>", std::nullopt},
      {"//cdn/a.png", std::nullopt},
      {"media/a.png", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    std::vector<NewsItem> items{item_with("", in)};
    news::drop_unsafe_image_paths(items);
    EXPECT_EQ(items[0].image_path, want) << in.value_or("<none>");
  }
}

TEST(LogText, ControlCharactersAreEscaped) {
  // The C1 character U+0085 is two bytes in UTF-8, c2 85, but is written as one escape with its
  // code point. U+00A0 lies just past that range and passes. A backslash is not doubled, so the
  // result is meant for reading, not for decoding back. The row that begins with a zero byte gives
  // its length, 6, because a string built from the bare literal would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"en", "en"},
      {"pt BR", "pt BR"},
      {"日本語", "日本語"},
      {"a\nb", "a\\x0ab"},
      {"x\r\n2026 INFO forged", "x\\x0d\\x0a2026 INFO forged"},
      {std::string("\0\x1b[31m", 6), "\\x00\\x1b[31m"},
      {"del\x7f", "del\\x7f"},
      {"c1\xc2\x85", "c1\\x85"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(log_escaped(in), want) << in;
}

TEST(LogText, LongOutsideTextIsCutOnACharacterBoundary) {
  const std::string ten_mb(10'000'000, 'b');
  const std::string han = "\xe6\x97\xa5";  // one character, three bytes
  // The limit counts characters, while the note at the end gives the full length in bytes. Three
  // Han characters with a limit of 2 keep two of them, 6 bytes, and report 9. The stray bytes are
  // taken in groups of at most four, the longest UTF-8 form, so a limit of 4 keeps 16 of 1000.
  // Text exactly at the limit gets no note.
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"main", 200, "main"},
      {std::string(200, 'x'), 200, std::string(200, 'x')},
      {std::string(201, 'x'), 200, std::string(200, 'x') + "... (201 bytes)"},
      {ten_mb, 200, std::string(200, 'b') + "... (10000000 bytes)"},
      {han + han + han, 2, han + han + "... (9 bytes)"},
      // Escapes are made after the cut: a control character counts once.
      {"a\nb\nc", 3, "a\\x0ab... (5 bytes)"},
      // Stray continuation bytes still count: a run of them cannot make an endless character.
      {std::string(1000, '\x80'), 4, std::string(16, '\x80') + "... (1000 bytes)"},
  };
  // Prints only the first 40 bytes on failure, as one input is ten million bytes long.
  for (const auto& c : cases) EXPECT_EQ(log_cut(c.in, c.max), c.want) << c.in.substr(0, 40);
}
