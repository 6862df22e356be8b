/*
 * Puts the update check, the platform name and the update run into the command table, all as
 * Runs::Task.
 */
#include "update/commands.h"

#include "commands/table.h"
#include "update/install_run.h"
#include "update/manifest.h"
#include "update/status.h"

namespace vl::update {

void register_commands(CommandTable& table) {
  table.add(make_command<>("check_for_update", Runs::Task, {}, [](desktop::App&) -> Result<Json> {
    auto status = check_for_update();
    // A failed check reaches the caller as the command's error, never as a status object.
    if (!status) return fail(status.error());
    return status->to_json();
  }));
  table.add(make_command<>("get_platform", Runs::Task, {},
                           [](desktop::App&) -> Result<Json> { return Json(platform_id()); }));
  table.add(make_command<>("start_update", Runs::Task, {}, start_update));
}

}  // namespace vl::update
