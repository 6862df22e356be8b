// The game-update commands of the front end: check_for_update, get_platform and start_update.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::update {

// check_for_update (task): the UpdateStatus of the effective branch, or the install-state
// error text. get_platform (task): "windows-x64". start_update (task): the install or update
// run of the effective branch.
void register_commands(CommandTable& table);

}  // namespace vl::update
