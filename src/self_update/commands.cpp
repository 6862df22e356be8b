/*
 * Binds two argument-less task commands to the configured updater; applying also resolves the
 * running launcher first, so a failure to find it ends the command before a manifest is fetched.
 */
#include "self_update/commands.h"

#include "commands/table.h"
#include "self_update/self_update.h"

namespace vl::self_update {

void register_commands(CommandTable& table) {
  table.add(make_command<>("check_launcher_update", Runs::Task, {}, [](desktop::App& app) {
    return self_update::check_launcher_update(app, self_update::configured_updater());
  }));
  table.add(make_command<>("apply_launcher_update", Runs::Task, {}, [](desktop::App& app) -> Result<Json> {
    auto target = self_update::running_launcher();
    if (!target) return fail(target.error());
    return self_update::apply_launcher_update(app, self_update::configured_updater(), *target);
  }));
}

}  // namespace vl::self_update
