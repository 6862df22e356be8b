// The launcher's command list: every module's commands in one table.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::shell {

// Adds the commands of every module to table.
void register_all_commands(CommandTable& table);

// The launcher's table, built by register_all_commands once, on first use. The two mains hand
// it to their application (desktop::App::set_commands); it lives as long as the process, so
// tasks still running at exit keep their command.
const CommandTable& launcher_commands();

}  // namespace vl::shell
