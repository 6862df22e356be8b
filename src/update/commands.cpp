#include "update/commands.h"

#include "commands/table.h"
#include "update/manifest.h"
#include "update/status.h"

namespace vl::update {

void register_update_commands(CommandTable& table) {
  // Neither command takes an argument.
  table.add(Command{"check_for_update", Runs::Task, [](desktop::App&, const Args&) -> Result<Json> {
                      auto status = check_for_update();
                      if (!status) return fail(status.error());
                      return status->to_json();
                    }});
  table.add(Command{"get_platform", Runs::Task,
                    [](desktop::App&, const Args&) -> Result<Json> { return Json(platform_id()); }});
}

}  // namespace vl::update
