/*
 * Binds the command set_active_locale, with its one string argument lang, to the function
 * set_active_locale.
 */
#include "shell/commands.h"

#include "commands/table.h"
#include "shell/ui_language.h"

namespace vl::shell {

void register_commands(CommandTable& table) {
  table.add(make_command<std::string>("set_active_locale", Runs::AtOnce, {"lang"}, &set_active_locale));
}

}  // namespace vl::shell
