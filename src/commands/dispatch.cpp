#include "commands/dispatch.h"

#include <fmt/format.h>

#include "util/exercise_record.h"
#include "util/log.h"
#include "util/log_text.h"

namespace vl {

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

namespace {
// A body that throws still answers its call: the page would otherwise wait for ever, and an
// exception escaping a task would end the worker thread and with it the whole launcher.
Result<Json> run_body(desktop::App& app, const Command& command, const Json& raw_args) {
  try {
    Args args(command.name, raw_args);
    return command.body(app, args);
  } catch (const std::exception& e) {
    log::get(log::kCore)->error("command {}: {}", command.name, log_cut(e.what()));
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
  exercise_record::command(command->name);
  if (command->runs == Runs::AtOnce) {
    invoke.reply(run_body(app, *command, invoke.args));
    return true;
  }
  // The task owns the call: its name, arguments and reply channel move into it.
  app.runtime().spawn(
      [&app, command, call = std::move(invoke)]() mutable { call.reply(run_body(app, *command, call.args)); });
  return true;
}

bool invoke_dispatch(desktop::App& app, Invoke& invoke) {
  const CommandTable* table = app.commands();
  return table != nullptr && invoke_dispatch(app, invoke, *table);
}

}  // namespace vl
