// Every module registers its own commands in `<module>/commands.cpp`; this list is the one
// place that gathers them. A new module is two lines here: its include and its call.
#include "shell/command_list.h"

#include "auth/commands.h"
#include "chat/commands.h"
#include "commands/table.h"
#include "install/commands.h"
#include "launch/commands.h"
#include "news/commands.h"
#include "push/commands.h"
#include "self_update/commands.h"
#include "server_status/commands.h"
#include "settings/commands.h"
#include "telemetry/commands.h"
#include "toast/commands.h"
#include "ui/commands.h"
#include "update/commands.h"

namespace vl::shell {

void register_all_commands(CommandTable& table) {
  settings::register_commands(table);
  telemetry::register_commands(table);
  server_status::register_commands(table);
  ui::register_commands(table);
  install::register_commands(table);
  launch::register_commands(table);
  update::register_commands(table);
  self_update::register_commands(table);
  auth::register_commands(table);
  chat::register_commands(table);
  news::register_commands(table);
  push::register_commands(table);
  toast::register_commands(table);
}

const CommandTable& launcher_commands() {
  static const CommandTable table = [] {
    CommandTable t;
    register_all_commands(t);
    return t;
  }();
  return table;
}

}  // namespace vl::shell
