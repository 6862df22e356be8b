#include "commands/table.h"

#include <fmt/format.h>

<<<<<<< HEAD
#include <cstdio>
#include <cstdlib>

=======
#include "auth/commands.h"
#include "install/maintenance.h"
#include "launch/game.h"
#include "news/commands.h"
#include "push/commands.h"
#include "self_update/self_update.h"
#include "settings/commands.h"
#include "shell/ui_language.h"
#include "telemetry/telemetry.h"
#include "update/commands.h"
#include "update/install_run.h"
>>>>>>> wt/newspush
#include "util/json_record.h"
#include "util/log.h"

namespace vl {

// ---- arguments -----------------------------------------------------------------------------

std::string Args::invalid(std::string_view key, const std::string& why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd_, why);
}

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
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void CommandTable::add(Command c) {
  if (!name_fits(c.name)) {
    refuse(fmt::format("command `{}` is not {} to {} bytes long", c.name, kShortestName, kLongestName));
  }
  auto name = c.name;
  auto [it, inserted] = commands_.try_emplace(std::move(name), std::move(c));
  if (!inserted) refuse(fmt::format("command `{}` is registered twice", it->first));
}

const Command* CommandTable::find(std::string_view name) const {
  if (!name_fits(name)) return nullptr;
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

<<<<<<< HEAD
=======
std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

// ---- dispatch ------------------------------------------------------------------------------

namespace {
// A body that throws still answers its call: the page would otherwise wait for ever, and an
// exception escaping a task would end the worker thread and with it the whole launcher.
Result<Json> run_body(desktop::App& app, const Command& command, const Json& raw_args) {
  try {
    Args args(command.name, raw_args);
    return command.body(app, args);
  } catch (const std::exception& e) {
    log::get(log::kCore)->error("command {}: {}", command.name, e.what());
    return fail(fmt::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    log::get(log::kCore)->error("command {}: unknown exception", command.name);
    return fail(fmt::format("command {} failed", command.name));
  }
}
}  // namespace

bool invoke_dispatch(desktop::App& app, Invoke& invoke, const CommandTable& table) {
  const Command* command = table.find(invoke.cmd);
  if (command == nullptr) return false;
  if (command->runs == Runs::AtOnce) {
    invoke.reply(run_body(app, *command, invoke.args));
    return true;
  }
  // The task owns the call: its name, arguments and reply channel move into it.
  app.runtime().spawn(
      [&app, command, call = std::move(invoke)]() mutable { call.reply(run_body(app, *command, call.args)); });
  return true;
}

bool invoke_dispatch(desktop::App& app, Invoke& invoke) { return invoke_dispatch(app, invoke, command_table()); }

// Each module adds its commands here as their bodies land: one line per module.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    // settings and branches
    register_settings_commands(t);
    // telemetry and server status
    register_telemetry_commands(t);
    // desktop: window, tray and UI language
    register_desktop_commands(t);
    // install, update and launch
    install::register_maintenance_commands(t);
    launch::register_launch_commands(t);
    update::register_install_run_commands(t);
    update::register_update_commands(t);
    // launcher self-update
    update::register_self_update_commands(t);
    // player accounts
    auth::register_commands(t);
    // news and the push feed
    news::register_commands(t);
    push::register_commands(t);
    return t;
  }();
  return table;
}

>>>>>>> wt/newspush
}  // namespace vl
