// The front end's maintenance commands of the game install.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::install {

// open_logs_folder, open_install_folder, reset_launcher_state, uninstall_game and
// verify_install (all run as tasks).
void register_commands(CommandTable& table);

}  // namespace vl::install
