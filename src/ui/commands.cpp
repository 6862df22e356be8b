/*
 * Binds the command name the front end calls to the function that stores its language.
 */
#include "ui/commands.h"

#include "commands/table.h"
#include "ui/language.h"

namespace vl::ui {

void register_commands(CommandTable& table) {
  table.add(make_command<std::string>("set_active_locale", Runs::AtOnce, {"lang"}, &set_active_locale));
}

}  // namespace vl::ui
