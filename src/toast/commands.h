// The toast pop-up's and the alerts' commands.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::toast {

void register_commands(CommandTable& table);

}  // namespace vl::toast
