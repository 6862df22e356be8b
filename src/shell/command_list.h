// The launcher's command list: every module's commands in one table.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::shell {

// Adds the commands of every module to table. command_table() (commands/dispatch.h) is the
// launcher's table built by it, once.
void register_all_commands(CommandTable& table);

}  // namespace vl::shell
