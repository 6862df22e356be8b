/*
 * Registers one command without arguments, run as a task, whose handler encodes the status record
 * as its JSON answer.
 */
#include "server_status/commands.h"

#include "commands/table.h"
#include "server_status/server_status.h"

namespace vl::server_status {

void register_commands(CommandTable& table) {
  table.add(make_command<>("check_server_status", Runs::Task, {},
                           [](desktop::App& app) -> Result<Json> { return json::encode(check_server_status(app)); }));
}

}  // namespace vl::server_status
