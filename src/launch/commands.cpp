/*
 * Enters the game start and the playtime query in the command table, the first run as a task, the
 * second answered at once.
 */
#include "launch/commands.h"

#include "commands/table.h"
#include "launch/game.h"
#include "launch/playtime.h"

namespace vl::launch {

void register_commands(CommandTable& table) {
  table.add(make_command<>("launch_game", Runs::Task, {}, launch_game));
  table.add(make_command<>("get_playtime_stats", Runs::AtOnce, {},
                           [](desktop::App&) -> Result<Json> { return json::encode(get_playtime_stats()); }));
}

}  // namespace vl::launch
