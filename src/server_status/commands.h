// The front end's game-server status command.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::server_status {

// check_server_status (task): the ServerStatus of the effective branch; it never fails.
void register_commands(CommandTable& table);

}  // namespace vl::server_status
