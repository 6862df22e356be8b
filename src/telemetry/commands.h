// The front end's telemetry command.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::telemetry {

// track_launcher_event (task, argument `eventName`).
void register_commands(CommandTable& table);

}  // namespace vl::telemetry
