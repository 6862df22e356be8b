// The front end's commands of starting the game and its playtime.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::launch {

// launch_game (task) and get_playtime_stats (at once).
void register_commands(CommandTable& table);

}  // namespace vl::launch
