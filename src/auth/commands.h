// The front end's account commands, and the signed-in player named to the modules that report it.
#pragma once

namespace vl {
class CommandTable;
namespace desktop {
class App;
}
}  // namespace vl

namespace vl::auth {

// Adds player_logout, get_player_session, list_player_accounts, remove_player_account,
// switch_player_account, player_login and refresh_player_profiles, all run as tasks (each waits
// on the secure storage).
void register_commands(CommandTable& table);

// Lets telemetry (and what reports through it, the launcher's self-update included) name the
// active account of a branch. The handle must outlive every later telemetry call.
void provide_signed_in_player(desktop::App& app);

}  // namespace vl::auth
