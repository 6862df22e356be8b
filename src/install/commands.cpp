/*
 * Adds the maintenance commands to the caller's table, pairing each name with the function that
 * does the work and marking it to run as a task.
 */
#include "install/commands.h"

#include "commands/table.h"
#include "install/maintenance.h"

namespace vl::install {

void register_commands(CommandTable& table) {
  table.add(make_command<>("open_logs_folder", Runs::Task, {}, open_logs_folder));
  table.add(make_command<>("open_install_folder", Runs::Task, {}, open_install_folder));
  // The lambda accepts the App handle and drops it, because reset_launcher_state is called without
  // arguments; the two folder commands above are passed directly.
  table.add(
      make_command<>("reset_launcher_state", Runs::Task, {}, [](desktop::App&) { return reset_launcher_state(); }));
  table.add(make_command<>("uninstall_game", Runs::Task, {}, [](desktop::App&) { return uninstall_game(); }));
  table.add(make_command<>("verify_install", Runs::Task, {}, [](desktop::App&) { return verify_install(); }));
}

}  // namespace vl::install
