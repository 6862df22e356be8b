// Feeds arbitrary text to the strict record reader. Whatever the text, reading answers with a
// record or an error that carries its position; a record that was read, written back and read
// again is the same record (what the launcher stores, it can read).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_record.h"

namespace {

namespace json = vl::json;

enum class Color { Red, Green, Blue };
// Indexed by the enumerator's value, so the names must stay in the order of Color: decode casts an
// index into an enumerator and encode does the reverse. "green" is at 1, which is Color::Green.
constexpr std::array<std::string_view, 3> kColorNames{"red", "green", "blue"};

}  // namespace

template <>
struct vl::json::Codec<Color> {
  static bool decode(const Value& v, Color& out, Ctx& ctx) {
    int index = 0;
    if (!decode_unit_enum(v, kColorNames, index, ctx)) return false;
    out = static_cast<Color>(index);
    return true;
  }
  // The cast is not range-checked, so c must be one of the three enumerators; decode gets its
  // index from this same table.
  static Json encode(Color c) { return std::string(kColorNames[static_cast<std::size_t>(c)]); }
};

namespace {

struct Inner {
  std::string name;
  std::optional<std::int32_t> level;

  // The description is a function-local static, built on the first call and shared by every later
  // one.
  static const json::Record<Inner>& record() {
    static const json::Record<Inner> r("Inner",
                                       {json::required("name", &Inner::name), json::field("level", &Inner::level)});
    return r;
  }
};

struct Sample {
  std::string text;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  double real = 0;
  bool flag = false;
  std::optional<std::string> maybe;
  std::vector<Inner> list;
  Inner inner;
  vl::Json any;
  Color color = Color::Red;

  // The array.json seed lists its values in this same order, from text to color, so a field that
  // is moved or inserted here needs that seed changed too.
  static const json::Record<Sample>& record() {
    static const json::Record<Sample> r(
        "Sample",
        {json::field("text", &Sample::text), json::field("i64", &Sample::i64), json::field("u64", &Sample::u64),
         json::field("i32", &Sample::i32), json::field("u32", &Sample::u32), json::field("real", &Sample::real),
         json::field("flag", &Sample::flag), json::field("maybe", &Sample::maybe), json::field("list", &Sample::list),
         json::field("inner", &Sample::inner), json::field("any", &Sample::any), json::field("color", &Sample::color)});
    return r;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)json::utf8_valid(text);
  (void)json::parse(text, 8);

  auto parsed = json::parse(text);
  if (!parsed) {
    // Callers rely on a parse error naming its position, so a message without one counts as a
    // finding.
    if (parsed.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  (void)json::describe(*parsed);
  (void)json::write_pretty(parsed->to_json());

  // Valid JSON that does not fit Sample is an ordinary outcome and ends the run quietly.
  auto sample = json::decode_value<Sample>(text, *parsed);
  if (!sample) return 0;
  const std::string written = json::write_compact(json::encode(*sample));
  auto again = json::decode<Sample>(written);
  if (!again) std::abort();
  // The two written texts are compared, not the input: spacing or escapes may differ from what
  // came in, but a second pass must change nothing.
  if (json::write_compact(json::encode(*again)) != written) std::abort();
  return 0;
}
