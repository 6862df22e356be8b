// The front end's commands of the launcher's own update.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::self_update {

// check_launcher_update and apply_launcher_update (both tasks), with the configured updater
// and the running launcher as the install target.
void register_commands(CommandTable& table);

}  // namespace vl::self_update
