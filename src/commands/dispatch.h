// The dispatch: routes one call of a page to its command in the table.
//
// Thread safety: invoke_dispatch is called on the thread that received the call (the main
// thread for a page); a task's body and its reply then run on a worker of the runtime.
#pragma once

#include <string>
#include <string_view>

#include "commands/table.h"

namespace vl {

// Every command the launcher answers, built once on first use (shell/command_list.cpp).
const CommandTable& command_table();

// Routes one call: answers a command that runs at once on the calling (main) thread, or starts
// the task of one that runs as a task on the runtime's worker pool. Answers false for a name
// that is not in the table; the caller then rejects with command_not_found().
bool invoke_dispatch(desktop::App& app, Invoke& invoke);
bool invoke_dispatch(desktop::App& app, Invoke& invoke, const CommandTable& table);
std::string command_not_found(std::string_view name);

}  // namespace vl
