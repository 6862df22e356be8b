// The game-update commands of the front end: check_for_update and get_platform.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::update {

// check_for_update (task): the UpdateStatus of the effective branch, or the install-state
// error text. get_platform (task): "windows-x64".
void register_update_commands(CommandTable& table);

}  // namespace vl::update
