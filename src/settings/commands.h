// The front end's commands of the settings store, branches and developer mode.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::settings {

// Adds set_close_to_tray, set_notifications_enabled, set_launch_at_login, is_launch_at_login
// and get_notification_settings (answered at once), and the six branch and developer-mode
// commands (run as tasks).
void register_commands(CommandTable& table);

}  // namespace vl::settings
