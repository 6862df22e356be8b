// Strict reading and exact writing of JSON records with a declared layout: settings, install
// state, manifests, backend answers. nlohmann's DOM parser keeps the last of two duplicate keys
// and skips a byte-order mark, so records are read through its SAX interface into a small tree
// that remembers where each value ended, and then decoded against the record's declared fields.
//
// Reading rules shared by every record:
//  - exactly one JSON value, surrounded only by space, tab, CR and LF; a byte-order mark or
//    anything after the value is refused; nesting is limited (128 levels);
//  - object form: keys in any order, matched exactly; unknown keys are skipped (their value must
//    still be well-formed); a declared key given twice is refused, also when the first was null;
//    a missing key takes its default, or fails the record when the field is required;
//  - array form (where the record allows it): the field values by position, trailing ones may be
//    missing when they have defaults, more values than fields are refused;
//  - types are exact: integers have no fraction or exponent and must fit their range, text is
//    only a string, null only where the field is optional.
// Error texts end in " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace vl::json {

struct Member;

// A parsed JSON value; `end` is the offset in the text just past it.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string s;
  std::vector<Value> items;
  std::vector<Member> members;  // in text order; duplicates are kept for the decoder to judge
  std::size_t end = 0;

  bool is_null() const { return kind == Kind::Null; }
  const Value* find(std::string_view key) const;  // first member with this key
  Json to_json() const;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;
  Value value;
};

// Where decoding stands: the text (for positions) and the first error met.
class Ctx {
 public:
  explicit Ctx(std::string_view text) : text_(text) {}
  bool error(std::string message, std::size_t offset);  // records the first error; returns false
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  std::size_t offset() const { return offset_; }
  std::string text_with_position() const;  // "<message> at line L column C"
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::string message_;
  std::size_t offset_ = 0;
  bool failed_ = false;
};

// Parses one JSON value strictly. On failure the error text carries the position.
Result<Value> parse(std::string_view text, int max_depth = 128);

// "<message> at line L column C" for an offset into text.
std::string at_position(std::string_view text, std::size_t offset, std::string_view message);

// How a value is named in type errors: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe(const Value& v);
std::string describe(const Json& v);
// "invalid type: <found>, expected <expected>"
std::string type_mismatch(const Value& v, std::string_view expected);
std::string type_mismatch(const Json& v, std::string_view expected);

// True when bytes are well-formed UTF-8.
bool utf8_valid(std::string_view bytes);

// The pretty layout of stored files: 2-space indent, UTF-8 unescaped, no final newline.
std::string write_pretty(const Json& j);
// The compact layout of request bodies and answers.
std::string write_compact(const Json& j);

// ---- codecs --------------------------------------------------------------------------------
// Codec<M> decodes a Value into M and encodes M as JSON. Modules specialise it for their own
// types (a branch name, say); records declare a static record() and get one automatically.

template <class M, class = void>
struct Codec;

template <class T>
class Record;

template <class M>
struct Codec<M, std::void_t<decltype(M::record())>> {
  static bool decode(const Value& v, M& out, Ctx& ctx) { return M::record().decode(v, out, ctx); }
  static Json encode(const M& m) { return M::record().encode(m); }
};

template <>
struct Codec<bool> {
  static bool decode(const Value& v, bool& out, Ctx& ctx);
  static Json encode(bool b) { return b; }
};
template <>
struct Codec<std::int64_t> {
  static bool decode(const Value& v, std::int64_t& out, Ctx& ctx);
  static Json encode(std::int64_t n) { return n; }
};
template <>
struct Codec<std::uint64_t> {
  static bool decode(const Value& v, std::uint64_t& out, Ctx& ctx);
  static Json encode(std::uint64_t n) { return n; }
};
template <>
struct Codec<std::int32_t> {
  static bool decode(const Value& v, std::int32_t& out, Ctx& ctx);
  static Json encode(std::int32_t n) { return n; }
};
template <>
struct Codec<std::uint32_t> {
  static bool decode(const Value& v, std::uint32_t& out, Ctx& ctx);
  static Json encode(std::uint32_t n) { return n; }
};
template <>
struct Codec<double> {
  static bool decode(const Value& v, double& out, Ctx& ctx);
  static Json encode(double n) { return n; }
};
template <>
struct Codec<std::string> {
  static bool decode(const Value& v, std::string& out, Ctx& ctx);
  static Json encode(const std::string& s) { return s; }
};
// Any JSON value, kept as it is.
template <>
struct Codec<Json> {
  static bool decode(const Value& v, Json& out, Ctx&) {
    out = v.to_json();
    return true;
  }
  static Json encode(const Json& j) { return j; }
};

template <class M>
struct Codec<std::optional<M>> {
  static bool decode(const Value& v, std::optional<M>& out, Ctx& ctx) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    M m{};
    if (!Codec<M>::decode(v, m, ctx)) return false;
    out = std::move(m);
    return true;
  }
  static Json encode(const std::optional<M>& m) { return m ? Codec<M>::encode(*m) : Json(nullptr); }
};

template <class M>
struct Codec<std::vector<M>> {
  static bool decode(const Value& v, std::vector<M>& out, Ctx& ctx) {
    if (v.kind != Value::Kind::Array) return ctx.error(type_mismatch(v, "a sequence"), v.end);
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      M m{};
      if (!Codec<M>::decode(item, m, ctx)) return false;
      out.push_back(std::move(m));
    }
    return true;
  }
  static Json encode(const std::vector<M>& list) {
    Json a = Json::array();
    for (const auto& m : list) a.push_back(Codec<M>::encode(m));
    return a;
  }
};

// A unit enum stored by name: a string, or an object whose only key is the name and whose value
// is null. names[i] is the name of the enumerator with value i.
bool decode_unit_enum(const Value& v, std::span<const std::string_view> names, int& index, Ctx& ctx);

// ---- records -------------------------------------------------------------------------------

enum class Presence { Default, Required };

template <class T>
struct Field {
  std::string key;
  Presence presence = Presence::Default;
  std::function<bool(const Value&, T&, Ctx&)> decode;
  std::function<Json(const T&)> encode;
};

template <class T, class M>
Field<T> field(std::string key, M T::*member, Presence presence = Presence::Default) {
  return Field<T>{std::move(key), presence,
                  [member](const Value& v, T& rec, Ctx& ctx) { return Codec<M>::decode(v, rec.*member, ctx); },
                  [member](const T& rec) { return Codec<M>::encode(rec.*member); }};
}
template <class T, class M>
Field<T> required(std::string key, M T::*member) {
  return field(std::move(key), member, Presence::Required);
}

enum class ArrayForm { Allowed, Refused };

// The declared layout of a record: its fields in order. Decoding starts from a default-made T,
// so a defaulted field that is absent keeps the value T's initialisers give it.
template <class T>
class Record {
 public:
  Record(std::string name, std::vector<Field<T>> fields, ArrayForm array_form = ArrayForm::Allowed)
      : name_(std::move(name)), fields_(std::move(fields)), array_form_(array_form) {}

  bool decode(const Value& v, T& out, Ctx& ctx) const {
    if (v.kind == Value::Kind::Object) return decode_object(v, out, ctx);
    if (v.kind == Value::Kind::Array && array_form_ == ArrayForm::Allowed) return decode_array(v, out, ctx);
    return ctx.error(type_mismatch(v, "struct " + name_), v.end);
  }

  Json encode(const T& rec) const {
    Json o = Json::object();
    for (const auto& f : fields_) o[f.key] = f.encode(rec);
    return o;
  }

  const std::string& name() const { return name_; }

 private:
  bool decode_object(const Value& v, T& out, Ctx& ctx) const {
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& m : v.members) {
      std::size_t idx = 0;
      while (idx < fields_.size() && fields_[idx].key != m.key) ++idx;
      if (idx == fields_.size()) continue;  // unknown key: skipped
      if (seen[idx]) return ctx.error("duplicate field `" + m.key + "`", m.key_end);
      seen[idx] = true;
      if (!fields_[idx].decode(m.value, out, ctx)) return false;
    }
    for (std::size_t idx = 0; idx < fields_.size(); ++idx) {
      if (!seen[idx] && fields_[idx].presence == Presence::Required) {
        return ctx.error("missing field `" + fields_[idx].key + "`", v.end);
      }
    }
    return true;
  }

  bool decode_array(const Value& v, T& out, Ctx& ctx) const {
    if (v.items.size() > fields_.size()) {
      return ctx.error("trailing characters", v.items[fields_.size()].end);
    }
    for (std::size_t idx = 0; idx < v.items.size(); ++idx) {
      if (!fields_[idx].decode(v.items[idx], out, ctx)) return false;
    }
    for (std::size_t idx = v.items.size(); idx < fields_.size(); ++idx) {
      if (fields_[idx].presence == Presence::Required) {
        return ctx.error("invalid length " + std::to_string(v.items.size()) + ", expected struct " + name_ + " with " +
                             std::to_string(fields_.size()) + " elements",
                         v.end);
      }
    }
    return true;
  }

  std::string name_;
  std::vector<Field<T>> fields_;
  ArrayForm array_form_;
};

// Reads one record of type M from text by the rules above.
template <class M>
Result<M> decode(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return fail(parsed.error());
  Ctx ctx(text);
  M out{};
  if (!Codec<M>::decode(*parsed, out, ctx)) return fail(ctx.text_with_position());
  return out;
}

// Decodes an already parsed value (a record inside a larger answer).
template <class M>
Result<M> decode_value(std::string_view text, const Value& v) {
  Ctx ctx(text);
  M out{};
  if (!Codec<M>::decode(v, out, ctx)) return fail(ctx.text_with_position());
  return out;
}

template <class M>
Json encode(const M& m) {
  return Codec<M>::encode(m);
}

}  // namespace vl::json
