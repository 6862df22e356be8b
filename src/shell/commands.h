// The front end's commands of the shell: the UI language.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::shell {

// set_active_locale (answered at once, argument `lang`).
void register_commands(CommandTable& table);

}  // namespace vl::shell
