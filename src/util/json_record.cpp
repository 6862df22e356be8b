/*
 * Parses JSON text into a tree of Value nodes that know their end offsets, and supplies the
 * decoding, error wording and output used on such trees. parse drives nlohmann's SAX parser over a
 * CountingIter; the iterator's byte count is shared with TreeBuilder, which stamps positions while
 * it builds the tree. Codecs then check each value's kind and range and report through Ctx, which
 * keeps the first error. Both stages turn offsets into line and column through at_position.
 */
#include "util/json_record.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace vl::json {

// ---- positions -----------------------------------------------------------------------------

std::string at_position(std::string_view text, std::size_t offset, std::string_view message) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, offset - line_start);
}

// Later errors are ignored, so the text names the first cause. The constant false lets a decoder
// record an error and fail in one return statement.
bool Ctx::error(std::string message, std::size_t offset) {
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    offset_ = offset;
  }
  return false;
}

std::string Ctx::text_with_position() const { return at_position(text_, offset_, message_); }

// ---- the tree ------------------------------------------------------------------------------

const Value* Value::find(std::string_view key) const {
  // The pointer leads into this tree and holds only while the tree is left unchanged.
  for (const auto& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

Json Value::to_json() const {
  switch (kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return b;
    case Kind::Int:
      return i;
    case Kind::Uint:
      return u;
    case Kind::Float:
      return f;
    case Kind::String:
      return s;
    case Kind::Array: {
      Json a = Json::array();
      for (const auto& item : items) a.push_back(item.to_json());
      return a;
    }
    case Kind::Object: {
      Json o = Json::object();
      // With duplicate keys the last value wins but keeps the first one's place, whereas find
      // answers with the first value.
      for (const auto& m : members) o[m.key] = m.value.to_json();
      return o;
    }
  }
  return nullptr;
}

namespace {

// An input iterator that tells the SAX handler how far the lexer has read.
struct CountingIter {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char* begin = nullptr;
  // Points at a counter outside the iterator, so copies the parser makes still advance the same
  // count.
  std::size_t* consumed = nullptr;

  reference operator*() const { return *p; }
  CountingIter& operator++() {
    ++p;
    *consumed = static_cast<std::size_t>(p - begin);
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& o) const { return p == o.p; }
  bool operator!=(const CountingIter& o) const { return p != o.p; }
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Receives the parser's events in text order; returning false stops the parse. The open containers
// sit on stack_, outermost first, and a finished value goes into the top one, or becomes the root
// when none is open.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  TreeBuilder(std::string_view text, const std::size_t* consumed, int max_depth)
      : text_(text), consumed_(consumed), max_depth_(max_depth) {}

  bool null() { return add(Value{}); }
  bool boolean(bool v) {
    Value x;
    x.kind = Value::Kind::Bool;
    x.b = v;
    return add(std::move(x));
  }
  bool number_integer(number_integer_t v) {
    Value x;
    x.kind = Value::Kind::Int;
    x.i = v;
    return add(std::move(x), number_end());
  }
  bool number_unsigned(number_unsigned_t v) {
    Value x;
    // The parser reports numbers without a minus sign as unsigned. Those that fit are stored as
    // Int, so 5 and -5 have the same kind, and Uint is left for values above 9223372036854775807.
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      x.kind = Value::Kind::Int;
      x.i = static_cast<std::int64_t>(v);
    } else {
      x.kind = Value::Kind::Uint;
      x.u = v;
    }
    return add(std::move(x), number_end());
  }
  bool number_float(number_float_t v, const string_t&) {
    Value x;
    x.kind = Value::Kind::Float;
    x.f = v;
    return add(std::move(x), number_end());
  }
  bool string(string_t& v) {
    Value x;
    x.kind = Value::Kind::String;
    x.s = std::move(v);
    return add(std::move(x));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool key(string_t& k) {
    // A key arrives before its value, so it waits here until place attaches both to the open
    // object.
    pending_key_ = std::move(k);
    // At this point the lexer has just read the closing quote, so the count is the key's end.
    pending_key_end_ = *consumed_;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    (void)last_token;
    // The position counts from 1 and may be 0; together with the + 1 below, trailing text is
    // reported at offset 1 or later.
    std::size_t offset = position > 0 ? position - 1 : 0;
    // Once the root is complete, whatever else fails to parse can only be text after it.
    if (done_) {
      set_error("trailing characters", offset + 1);
      return false;
    }
    std::string what = ex.what();
    // Recognised by the library's wording, as the event carries no separate code for it. The
    // innermost open container names what was cut short: "[1," ends in "EOF while parsing a list".
    if (what.find("unexpected end of input") != std::string::npos) {
      std::string_view kind =
          stack_.empty() ? "value" : (stack_.back()->kind == Value::Kind::Object ? "an object" : "a list");
      set_error(stack_.empty() ? "EOF while parsing a value" : fmt::format("EOF while parsing {}", kind), text_.size());
      return false;
    }
    // nlohmann's text: "[json.exception.parse_error.101] parse error at line 1, column 2: syntax
    // error while parsing value - invalid literal; last read: 'x'". Keep the reason only; the
    // position is added in the launcher's own form.
    auto colon = what.find(": ");
    // A message without ": " is kept whole.
    std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
    auto last_read = reason.find("; last read:");
    if (last_read != std::string::npos) {
      auto expected = reason.find("; expected", last_read);
      // Cuts out the quoted token but keeps what was expected: "invalid literal; last read: 'x';
      // expected ']'" becomes "invalid literal; expected ']'".
      reason = reason.substr(0, last_read) + (expected == std::string::npos ? "" : reason.substr(expected));
    }
    set_error(reason, position);
    return false;
  }

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t error_offset() const { return error_offset_; }
  Value take_root() { return std::move(root_); }

 private:
  // A number has no closing mark, so the lexer finds its end by reading one character more. In
  // "[12,5]" the count is 4 when 12 is reported; the comma is not a number character, so the end
  // is 3. At the end of the text nothing extra was read and the count stands.
  std::size_t number_end() const {
    std::size_t pos = *consumed_;
    if (pos > 0 && pos <= text_.size() && !is_number_char(text_[pos - 1])) return pos - 1;
    return pos;
  }

  void set_error(std::string message, std::size_t offset) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(message);
    error_offset_ = offset;
  }

  // Moves the value to its final home and returns its address there, which open needs so that
  // later children land in the stored container and not in a temporary.
  Value* place(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* parent = stack_.back();
    if (parent->kind == Value::Kind::Array) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    parent->members.push_back(Member{std::move(pending_key_), pending_key_end_, std::move(v)});
    return &parent->members.back().value;
  }

  // Numbers pass their own end; for other scalars the byte count is already exact. An empty stack
  // means that this scalar was the whole document.
  bool add(Value&& v, std::optional<std::size_t> end = std::nullopt) {
    v.end = end.value_or(*consumed_);
    place(std::move(v));
    if (stack_.empty()) done_ = true;
    return true;
  }

  bool open(Value::Kind kind) {
    // Tested before the container is added: with a limit of 128, the 128th level opens and the
    // next is refused. This also bounds the recursion of to_json on a parsed tree.
    if (static_cast<int>(stack_.size()) >= max_depth_) {
      set_error("recursion limit exceeded", *consumed_);
      return false;
    }
    Value v;
    v.kind = kind;
    // The container is attached to its parent before it becomes the top itself. A parent gains
    // another child only after the previous one has closed and left the stack, so a growing vector
    // leaves no stacked pointer dangling.
    stack_.push_back(place(std::move(v)));
    return true;
  }

  bool close() {
    // The end is known only now, after the closing bracket; it is written through the pointer into
    // the tree.
    stack_.back()->end = *consumed_;
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  int max_depth_;
  // The pointers in stack_ lead into root_, so the builder must not be moved while containers are
  // open.
  Value root_;
  std::vector<Value*> stack_;  // children vectors only grow at the back: the open containers stay put
  std::string pending_key_;
  std::size_t pending_key_end_ = 0;
  bool done_ = false;
  bool failed_ = false;
  std::string error_;
  std::size_t error_offset_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text, int max_depth) {
  // A UTF-8 byte-order mark is not white space: refuse it where the value should start.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail(at_position(text, 1, "expected value"));
  }
  std::size_t consumed = 0;
  // Both iterators share one counter, but only first is advanced; they compare by address alone.
  CountingIter first{text.data(), text.data(), &consumed};
  CountingIter last{text.data() + text.size(), text.data(), &consumed};
  TreeBuilder builder(text, &consumed, max_depth);
  bool ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (!ok || builder.failed()) {
    // Covers a stop for which the handler recorded no error, such as a refused binary value.
    if (!builder.failed()) return fail(at_position(text, consumed, "invalid JSON"));
    return fail(at_position(text, builder.error_offset(), builder.error()));
  }
  return builder.take_root();
}

// ---- descriptions --------------------------------------------------------------------------

namespace {
std::string format_float(double f) {
  // Keeps a whole float distinct from an integer in messages: 2 as a float reads "2.0". Fractions,
  // very large values and non-finite ones take the shortest form.
  if (std::isfinite(f) && f == std::floor(f) && std::fabs(f) < 1e16) return fmt::format("{:.1f}", f);
  return fmt::format("{}", f);
}
}  // namespace

std::string describe(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return fmt::format("boolean `{}`", v.b);
    case Value::Kind::Int:
      return fmt::format("integer `{}`", v.i);
    case Value::Kind::Uint:
      return fmt::format("integer `{}`", v.u);
    case Value::Kind::Float:
      return fmt::format("floating point `{}`", format_float(v.f));
    case Value::Kind::String:
      // Dumping through Json adds the quotes and escapes; the replace handler substitutes
      // malformed UTF-8 where the default one would throw.
      return fmt::format("string {}", Json(v.s).dump(-1, ' ', false, Json::error_handler_t::replace));
    case Value::Kind::Array:
      return "sequence";
    case Value::Kind::Object:
      return "map";
  }
  return "value";
}

std::string describe(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
  // Must precede the next test, which is also true for unsigned numbers and would show values
  // above the signed range as negative.
  if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::uint64_t>());
  if (v.is_number_integer()) return fmt::format("integer `{}`", v.get<std::int64_t>());
  if (v.is_number_float()) return fmt::format("floating point `{}`", format_float(v.get<double>()));
  if (v.is_string()) return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (v.is_array()) return "sequence";
  return "map";
}

std::string type_mismatch(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}
std::string type_mismatch(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

// ---- codecs --------------------------------------------------------------------------------

bool Codec<bool>::decode(const Value& v, bool& out, Ctx& ctx) {
  // Like the other scalar codecs, leaves out untouched on failure and reports at the value's end.
  if (v.kind != Value::Kind::Bool) return ctx.error(type_mismatch(v, "a boolean"), v.end);
  out = v.b;
  return true;
}

namespace {
template <class N>
bool decode_integer(const Value& v, N& out, Ctx& ctx, std::string_view type_name) {
  auto out_of_range = [&](std::string shown) {
    return ctx.error(fmt::format("invalid value: integer `{}`, expected {}", shown, type_name), v.end);
  };
  if (v.kind == Value::Kind::Int) {
    // The lower bound is compared signed, so for unsigned targets -1 fails against 0. The upper
    // bound is compared unsigned, because the maximum of uint64 would turn into -1 as a signed
    // number. For uint32, 4294967295 passes and 4294967296 fails.
    if (v.i < static_cast<std::int64_t>(std::numeric_limits<N>::min()) ||
        (v.i > 0 && static_cast<std::uint64_t>(v.i) > static_cast<std::uint64_t>(std::numeric_limits<N>::max()))) {
      return out_of_range(std::to_string(v.i));
    }
    out = static_cast<N>(v.i);
    return true;
  }
  if (v.kind == Value::Kind::Uint) {
    if (v.u > static_cast<std::uint64_t>(std::numeric_limits<N>::max())) return out_of_range(std::to_string(v.u));
    out = static_cast<N>(v.u);
    return true;
  }
  // Floats end here even when whole, so 1.0 is not accepted as an integer.
  return ctx.error(type_mismatch(v, type_name), v.end);
}
}  // namespace

bool Codec<std::int64_t>::decode(const Value& v, std::int64_t& out, Ctx& ctx) {
  return decode_integer(v, out, ctx, "i64");
}
bool Codec<std::uint64_t>::decode(const Value& v, std::uint64_t& out, Ctx& ctx) {
  return decode_integer(v, out, ctx, "u64");
}
bool Codec<std::int32_t>::decode(const Value& v, std::int32_t& out, Ctx& ctx) {
  return decode_integer(v, out, ctx, "i32");
}
bool Codec<std::uint32_t>::decode(const Value& v, std::uint32_t& out, Ctx& ctx) {
  return decode_integer(v, out, ctx, "u32");
}

bool Codec<double>::decode(const Value& v, double& out, Ctx& ctx) {
  switch (v.kind) {
    case Value::Kind::Int:
      // Integers are welcome where a double is wanted, but beyond 2^53 they may be rounded:
      // 9007199254740993 becomes 9007199254740992.
      out = static_cast<double>(v.i);
      return true;
    case Value::Kind::Uint:
      out = static_cast<double>(v.u);
      return true;
    case Value::Kind::Float:
      out = v.f;
      return true;
    default:
      return ctx.error(type_mismatch(v, "f64"), v.end);
  }
}

bool Codec<std::string>::decode(const Value& v, std::string& out, Ctx& ctx) {
  if (v.kind != Value::Kind::String) return ctx.error(type_mismatch(v, "a string"), v.end);
  out = v.s;
  return true;
}

bool decode_unit_enum(const Value& v, std::span<const std::string_view> names, int& index, Ctx& ctx) {
  const std::string* name = nullptr;
  // In object form this moves to the key's end, so an unknown name is reported where it stands and
  // not after the whole object.
  std::size_t at = v.end;
  if (v.kind == Value::Kind::String) {
    name = &v.s;
  } else if (v.kind == Value::Kind::Object && v.members.size() == 1 && v.members[0].value.is_null()) {
    name = &v.members[0].key;
    at = v.members[0].key_end;
  } else {
    return ctx.error(type_mismatch(v, "value of enum"), v.end);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (*name == names[i]) {
      // Written only on a match; on failure the caller's index keeps its old value.
      index = static_cast<int>(i);
      return true;
    }
  }
  std::string accepted;
  for (std::size_t i = 0; i < names.size(); ++i) {
    accepted += (i == 0 ? "`" : ", `") + std::string(names[i]) + "`";
  }
  return ctx.error(fmt::format("unknown variant `{}`, expected one of {}", *name, accepted), at);
}

// ---- text ----------------------------------------------------------------------------------

bool utf8_valid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    std::uint32_t cp;
    // The lead byte's high bits give n, the number of bytes that follow, and its low bits start
    // the code point. A stray continuation byte matches no form and is refused.
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    // The character needs n + 1 bytes, so this keeps the loop below inside the text: E2 82 at the
    // very end has 2 bytes left with n = 2 and fails.
    if (end - p <= n) return false;
    for (int k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += n + 1;
  }
  return true;
}

// With the replace handler, malformed UTF-8 in a string is written as U+FFFD and does not make
// dump throw.
std::string write_pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }
std::string write_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace vl::json
