/*
 * Decodes JSON text into typed records, writes records back as text, and pins down the exact error
 * messages. Each struct lists its members in a static Record, and decode and encode follow that
 * list, while Color goes through its own Codec. The accepted table checks the resulting values,
 * and the refused table compares the whole error text, so wording and position are part of the
 * contract. The remaining tests cover syntax errors, nesting depth, output layout and UTF-8
 * checking.
 */
#include "util/json_record.h"

#include <gtest/gtest.h>

#include <array>

using namespace vl;
using namespace vl::json;

namespace {
enum class Color { Red, Green };
}  // namespace

// A specialization must be declared in a namespace that encloses vl::json, so the unnamed
// namespace is closed around it. It must also come before Sample::record() first uses the codec
// for Color.
template <>
struct vl::json::Codec<Color> {
  // The order must match the enumerators, since an index here is cast to Color and back: "green"
  // is at index 1, which is Color::Green.
  static constexpr std::array<std::string_view, 2> kNames{"red", "green"};
  static bool decode(const Value& v, Color& out, Ctx& ctx) {
    int i = 0;
    // On failure out keeps its value. Both "green" and {"green": null} are accepted as the same
    // variant.
    if (!decode_unit_enum(v, kNames, i, ctx)) return false;
    out = static_cast<Color>(i);
    return true;
  }
  static Json encode(Color c) { return std::string(kNames[static_cast<int>(c)]); }
};

namespace {
// Both members are required, so {"id": 1} fails with a missing field. The array form needs both as
// well, in the listed order: [2, "b"] gives id 2 and name "b".
struct Inner {
  std::int64_t id = 0;
  std::string name;
  static const Record<Inner>& record() {
    // Built once, on the first call, and shared by reference afterwards.
    static const Record<Inner> r("Inner", {required("id", &Inner::id), required("name", &Inner::name)});
    return r;
  }
};

struct Sample {
  // Starts as true so that a member left alone by the decoder can be told from one that was
  // zeroed.
  bool flag = true;
  std::int64_t count = 0;
  std::uint64_t total = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Color color = Color::Red;
  std::vector<Inner> items;
  static const Record<Sample>& record() {
    // The order listed here sets both the meaning of array positions and the order of keys in the
    // output. Members made with field() may be absent and then keep their initial values.
    static const Record<Sample> r("Sample", {
                                                field("flag", &Sample::flag),
                                                field("count", &Sample::count),
                                                field("total", &Sample::total),
                                                field("note", &Sample::note),
                                                field("tags", &Sample::tags),
                                                field("color", &Sample::color),
                                                field("items", &Sample::items),
                                            });
    return r;
  }
};
}  // namespace

TEST(JsonRecord, AcceptedInputs) {
  struct Case {
    std::string text;
    std::function<void(const Sample&)> check;
  } cases[] = {
      {"{}",
       [](const Sample& s) {
         EXPECT_TRUE(s.flag);
         EXPECT_EQ(s.count, 0);
       }},
      {" \t\r\n{}\n ", [](const Sample&) {}},
      {R"({"count": -9223372036854775808, "total": 18446744073709551615})",
       [](const Sample& s) {
         // The extremes of both 64-bit types must arrive exactly; a detour through a double would
         // round them.
         EXPECT_EQ(s.count, INT64_MIN);
         EXPECT_EQ(s.total, UINT64_MAX);
       }},
      {R"({"count": 9223372036854775807})", [](const Sample& s) { EXPECT_EQ(s.count, INT64_MAX); }},
      {R"({"note": null, "unknown": {"deep": [1, 2, {"x": null}]}, "unknown2": 1.5})",
       [](const Sample& s) { EXPECT_FALSE(s.note); }},
      {R"({"color": "green"})", [](const Sample& s) { EXPECT_EQ(s.color, Color::Green); }},
      {R"({"color": {"green": null}})", [](const Sample& s) { EXPECT_EQ(s.color, Color::Green); }},
      {R"({"tags": ["a", "\u00e9"]})", [](const Sample& s) { EXPECT_EQ(s.tags.at(1), "\xc3\xa9"); }},
      {R"([false, 7])",
       [](const Sample& s) {
         EXPECT_FALSE(s.flag);
         EXPECT_EQ(s.count, 7);
         // The array had only two elements, so the third member, total, keeps its default.
         EXPECT_EQ(s.total, 0u);
       }},
      {R"({"items": [{"id": 1, "name": "a"}, [2, "b"]]})",
       [](const Sample& s) {
         ASSERT_EQ(s.items.size(), 2u);
         EXPECT_EQ(s.items[1].name, "b");
       }},
  };
  for (const auto& c : cases) {
    auto r = decode<Sample>(c.text);
    ASSERT_TRUE(r.ok()) << c.text << " -> " << r.error();
    c.check(*r);
  }
}

TEST(JsonRecord, RefusedInputsNameTheFault) {
  // A column counts the bytes of the line up to the last one read. In {"count": 1, "count": 2} the
  // second key's closing quote is byte 20, so the duplicate is reported there, before its value. A
  // missing field is known only at the object's closing brace, and empty input gives column 0.
  struct Case {
    std::string text;
    std::string want;  // the whole error text
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {R"({"count": 1, "count": 2})", "duplicate field `count` at line 1 column 20"},
      {R"({"note": null, "note": "x"})", "duplicate field `note` at line 1 column 21"},
      {R"({"count": 1.0})", "invalid type: floating point `1.0`, expected i64 at line 1 column 13"},
      {R"({"count": 1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 13"},
      {R"({"count": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29"},
      {R"({"total": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 12"},
      {R"({"count": "5"})", "invalid type: string \"5\", expected i64 at line 1 column 13"},
      {R"({"flag": null})", "invalid type: null, expected a boolean at line 1 column 13"},
      {R"({"tags": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {R"({"tags": [1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"color": "blue"})", "unknown variant `blue`, expected one of `red`, `green` at line 1 column 16"},
      {R"({"color": null})", "invalid type: null, expected value of enum at line 1 column 14"},
      {R"({"items": [{"id": 1}]})", "missing field `name` at line 1 column 20"},
      {R"({"items": [[1]]})", "invalid length 1, expected struct Inner with 2 elements at line 1 column 14"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {"[true,1,2,null,[],\"red\",[],8]", "trailing characters at line 1 column 28"},
      {"{\n  \"count\": true\n}", "invalid type: boolean `true`, expected i64 at line 2 column 15"},
  };
  for (const auto& c : cases) {
    auto r = decode<Sample>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.want) << c.text;
  }
}

TEST(JsonRecord, SyntaxErrorsCarryAPosition) {
  for (std::string text : {"{\"a\" 1}", "{\"a\": tru}", "[1,]", "{\"a\": \"\xff\"}", "{\"a\": 01}"}) {
    auto r = decode<Sample>(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  }
}

TEST(JsonRecord, NestingIsLimited) {
  // The object adds one level to the 126 arrays, making 127. The key x is unknown to Sample, so
  // the limit is shown to hold for skipped values too.
  std::string deep_ok = R"({"x": )" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(decode<Sample>(deep_ok).ok());
  std::string too_deep = R"({"x": )" + std::string(128, '[') + std::string(128, ']') + "}";
  auto r = decode<Sample>(too_deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos) << r.error();
}

TEST(JsonRecord, PrettyWriterLayout) {
  Sample s;
  // The quote, backslash and newline must come out escaped, while the accented letters in note
  // stay as raw UTF-8.
  s.tags = {"a", "q\"\\\n"};
  s.note = "\xc3\xa9t\xc3\xa9";
  // Nesting indents by two spaces, an empty array stays on one line, and no newline follows the
  // last brace.
  EXPECT_EQ(write_pretty(encode(s)),
            "{\n  \"flag\": true,\n  \"count\": 0,\n  \"total\": 0,\n  \"note\": \"\xc3\xa9t\xc3\xa9\",\n"
            "  \"tags\": [\n    \"a\",\n    \"q\\\"\\\\\\n\"\n  ],\n  \"color\": \"red\",\n  \"items\": []\n}");
  Sample back = *decode<Sample>(write_pretty(encode(s)));
  EXPECT_EQ(back.tags, s.tags);
  EXPECT_EQ(back.note, s.note);
}

TEST(JsonRecord, Utf8Validation) {
  EXPECT_TRUE(utf8_valid("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // In order: a byte that never occurs in UTF-8, a cut-off two-byte sequence, an overlong form, a
  // surrogate, a code point above U+10FFFF, and a cut-off three-byte sequence.
  for (std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(utf8_valid(bad)) << bad.size();
  }
}
