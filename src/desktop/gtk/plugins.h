// The desktop layer's own commands that pages call as "plugin:<plugin>|<command>": the
// application queries, event registration, the calling window's queries and changes, and the
// shell's open. The permission check has already passed when these run.
//
// Thread safety: main thread only (they answer at once).
#pragma once

#include <string_view>

#include "desktop/app.h"
#include "util/result.h"

namespace vl::desktop::gtk {

class AppCore;
class WebWindow;

// Answers one plugin command for the calling window. A granted command that the launcher
// does not implement answers "Command <name> is not available in this launcher".
Result<Json> run_plugin_command(AppCore& core, WebWindow& window, std::string_view cmd, const Json& args);

}  // namespace vl::desktop::gtk
