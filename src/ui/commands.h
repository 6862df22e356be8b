// The front end's commands of the UI state: the UI language.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::ui {

// set_active_locale (answered at once, argument `lang`).
void register_commands(CommandTable& table);

}  // namespace vl::ui
