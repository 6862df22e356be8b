// The command table: the front end's named commands with their argument rules and bodies.
// Each module adds its own commands in `<module>/commands.cpp` (register_commands), and
// shell/command_list.cpp builds the launcher's table from them; a command without a body is
// simply not in the table. commands/dispatch.h routes a call to its command.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop/app.h"
#include "util/result.h"

namespace vl {

// One call of a page, as the desktop layer delivers it.
struct Invoke {
  std::string cmd;
  Json args = Json::object();
  std::string window_label;
  // Answers the call exactly once: a JSON value, or a rejection text.
  std::function<void(Result<Json>)> reply;
};

enum class Runs { AtOnce, Task };

// The arguments object of one call, with the typed look-ups of the dispatch.
class Args {
 public:
  Args(std::string_view command, const Json& args) : cmd_(command), args_(args) {}
  Result<bool> boolean(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::int64_t>> opt_integer(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;

 private:
  Result<const Json*> required(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& why) const;
  std::string_view cmd_;
  const Json& args_;
};

using CommandBody = std::function<Result<Json>(desktop::App&, const Args&)>;

struct Command {
  std::string name;
  Runs runs;
  CommandBody body;
};

class CommandTable {
 public:
  // Adds a command. A name that is already in the table, or that the dispatch could never find
  // (outside 8 to 25 bytes), is a fault of the build: it ends the process with a message naming
  // the command instead of leaving one of the two bodies unreachable.
  void add(Command c);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// ---- typed command helpers ---------------------------------------------------------------
// make_command<bool>("set_close_to_tray", Runs::AtOnce, {"enabled"}, body) takes the listed
// arguments in order (the first failing one decides) and calls body(app, values...).
namespace detail {
template <class T>
Result<T> take(const Args& a, std::string_view key);
template <>
inline Result<bool> take<bool>(const Args& a, std::string_view k) {
  return a.boolean(k);
}
template <>
inline Result<std::int64_t> take<std::int64_t>(const Args& a, std::string_view k) {
  return a.integer(k);
}
template <>
inline Result<double> take<double>(const Args& a, std::string_view k) {
  return a.number(k);
}
template <>
inline Result<std::string> take<std::string>(const Args& a, std::string_view k) {
  return a.text(k);
}
template <>
inline Result<std::optional<std::int64_t>> take<std::optional<std::int64_t>>(const Args& a, std::string_view k) {
  return a.opt_integer(k);
}
template <>
inline Result<std::optional<std::string>> take<std::optional<std::string>>(const Args& a, std::string_view k) {
  return a.opt_text(k);
}

template <class... A, class F, std::size_t... I>
Result<Json> call_with(desktop::App& app, const Args& args, const std::array<std::string_view, sizeof...(A)>& keys,
                       F& body, std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> values;
  std::string error;
  bool failed = false;
  [[maybe_unused]] auto take_one = [&](auto index, auto& slot) {
    if (failed) return;
    using T = typename std::decay_t<decltype(slot)>::value_type;
    auto r = take<T>(args, keys[index]);
    if (!r) {
      failed = true;
      error = r.error();
    } else {
      slot = std::move(r).value();
    }
  };
  (take_one(std::integral_constant<std::size_t, I>{}, std::get<I>(values)), ...);
  if (failed) return fail(error);
  return body(app, std::move(*std::get<I>(values))...);
}
}  // namespace detail

template <class... A, class F>
Command make_command(std::string name, Runs runs, std::array<std::string_view, sizeof...(A)> keys, F body) {
  return Command{std::move(name), runs, [keys, body](desktop::App& app, const Args& args) mutable -> Result<Json> {
                   return detail::call_with<A...>(app, args, keys, body, std::index_sequence_for<A...>{});
                 }};
}

}  // namespace vl
