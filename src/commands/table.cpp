/*
 * Typed look-ups turn the raw JSON arguments of a call into C++ values or a rejection text, and
 * the command table maps names to bodies. Mandatory look-ups go through required() and optional
 * ones through optional_arg(), after which the type is checked and mismatches are worded by
 * invalid(). The table is filled with add() first and then only read through find(), whose
 * pointers refer to entries inside it.
 */
#include "commands/table.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "util/json_record.h"
#include "util/log.h"

namespace vl {

// ---- arguments -----------------------------------------------------------------------------

std::string Args::invalid(std::string_view key, const std::string& why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd_, why);
}

// The pointer refers into the caller's JSON, so it must not outlive the arguments. A null value
// counts as present and fails later at the type check; arguments that are not an object count as
// lacking the key.
Result<const Json*> Args::required(std::string_view key) const {
  const Json* v = nullptr;
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) v = &*it;
  }
  if (v == nullptr) {
    return fail(invalid(key, fmt::format("command {} missing required key {}", cmd_, key)));
  }
  return v;
}

namespace {
// Absent, null and arguments that are not an object all come back as nullptr. A value of the wrong
// type does not, so the callers still reject it.
const Json* optional_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace

Result<bool> Args::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_boolean()) return fail(invalid(key, json::type_mismatch(**v, "a boolean")));
  return (*v)->get<bool>();
}

namespace {
// The JSON library also reports unsigned values as integers, so they are excluded first and
// range-checked apart: 9223372036854775807 passes, one more is refused. A float such as 5.0 is a
// type mismatch.
Result<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return fail(fmt::format("invalid value: integer `{}`, expected i64", u));
  }
  return fail(json::type_mismatch(v, "i64"));
}
}  // namespace

Result<std::int64_t> Args::integer(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  auto n = as_i64(**v);
  if (!n) return fail(invalid(key, n.error()));
  return n;
}

// Integers are accepted too, so 5 becomes 5.0; beyond 2^53 they may be rounded.
Result<double> Args::number(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_number()) return fail(invalid(key, json::type_mismatch(**v, "f64")));
  return (*v)->get<double>();
}

Result<std::string> Args::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(invalid(key, json::type_mismatch(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::int64_t>> Args::opt_integer(std::string_view key) const {
  const Json* v = optional_arg(args_, key);
  if (v == nullptr) return std::optional<std::int64_t>{};
  auto n = as_i64(*v);
  if (!n) return fail(invalid(key, n.error()));
  return std::optional<std::int64_t>(*n);
}

Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  const Json* v = optional_arg(args_, key);
  if (v == nullptr) return std::optional<std::string>{};
  if (!v->is_string()) return fail(invalid(key, json::type_mismatch(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

// ---- table ---------------------------------------------------------------------------------

namespace {
// Every command name is 8 to 25 bytes long: the dispatch refuses anything else unseen.
constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 25;

bool name_fits(std::string_view name) { return name.size() >= kShortestName && name.size() <= kLongestName; }

// A table the launcher could not dispatch from as written is a fault of the build, not of the
// run: it stops here, before any page has been served from it.
[[noreturn]] void refuse(const std::string& why) {
  const std::string text = fmt::format("command table: {}", why);
  log::get(log::kCore)->critical("{}", text);
  // Printed directly as well and flushed by hand, since abort() need not flush open streams.
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void CommandTable::add(Command c) {
  if (!name_fits(c.name)) {
    refuse(fmt::format("command `{}` is not {} to {} bytes long", c.name, kShortestName, kLongestName));
  }
  // The key is a separate copy because c moves into the map in the same call, and the stored
  // command must keep its own name for the dispatch.
  auto name = c.name;
  auto [it, inserted] = commands_.try_emplace(std::move(name), std::move(c));
  if (!inserted) refuse(fmt::format("command `{}` is registered twice", it->first));
}

// Map entries do not move when others are added, so a task may keep this pointer while the table
// lives.
const Command* CommandTable::find(std::string_view name) const {
  if (!name_fits(name)) return nullptr;
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// The map keeps its keys sorted, so the names come out in byte order, not in order of
// registration.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

}  // namespace vl
