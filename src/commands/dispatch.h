// The dispatch: routes one call of a page to its command in the table.
//
// Thread safety: invoke_dispatch is called on the thread that received the call (the main
// thread for a page); a task's body and its reply then run on a worker of the runtime.
#pragma once

#include <string>
#include <string_view>

#include "commands/table.h"

namespace vl {

// Routes one call: answers a command that runs at once on the calling (main) thread, or starts
// the task of one that runs as a task on the runtime's worker pool. Answers false for a name
// that is not in the table; the caller then rejects with command_not_found(). Without a table
// the one the application was handed is used (desktop::App::set_commands), and an application
// that was handed none knows no command.
bool invoke_dispatch(desktop::App& app, Invoke& invoke);
bool invoke_dispatch(desktop::App& app, Invoke& invoke, const CommandTable& table);
std::string command_not_found(std::string_view name);

}  // namespace vl
