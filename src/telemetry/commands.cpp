#include "telemetry/commands.h"

#include "commands/table.h"
#include "telemetry/telemetry.h"

namespace vl::telemetry {

void register_commands(CommandTable& table) {
  table.add(make_command<std::string>("track_launcher_event", Runs::Task, {"eventName"},
                                      [](desktop::App& app, const std::string& event_name) -> Result<Json> {
                                        auto sent = send_launcher_telemetry(app, event_name);
                                        if (!sent) return fail(sent.error());
                                        return Json(nullptr);
                                      }));
}

}  // namespace vl::telemetry
