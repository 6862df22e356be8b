// Which desktop-layer plugin commands each window may invoke. A plugin command is named
// "plugin:<plugin>|<command>" (core plugins without their "core:" prefix: "plugin:window|set_size"
// is command `set_size` of `core:window`). Permissions are defined per plugin key as
// "allow-<command>" (with "-" for "_") and a "default" set; the two capabilities grant them to
// the windows "main" and "toast", for the application's own pages only. The launcher's own
// commands carry no permissions and pass from every window.
//
// The grants are resolved once and never change while the launcher runs.
// Thread safety: every function may be called from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl::app {

inline constexpr std::string_view kPluginPrefix = "plugin:";

// A permission named in a capability: the plugin key and the permission's identifier
// ("core:window" and "allow-set-size", "core" and "default").
struct PermissionRef {
  std::string_view plugin_key;
  std::string_view permission;
};

struct Capability {
  std::string_view identifier;
  std::string_view description;
  std::string_view window_label;
  bool local_pages_only = true;  // the application's own pages; no remote addresses
  std::vector<PermissionRef> permissions;
};

// The two capabilities built into the launcher.
const std::vector<Capability>& capabilities();

// The command keys granted to a window label ("plugin:window|set_size", ...); empty for a label
// without a capability.
const std::set<std::string, std::less<>>& granted_commands(std::string_view window_label);

// Resolves one capability's permissions into command keys; fails on a permission that no plugin
// defines (a configuration fault).
Result<std::set<std::string, std::less<>>> resolve(const Capability& capability);

// True when name is a plugin command ("plugin:..."), which needs a grant.
bool is_plugin_command(std::string_view name);

// The permission check of one call. A launcher command always passes; a plugin command passes
// when the calling window's label has a grant for it and the calling page is one of the
// application's own (own_page); otherwise it fails with acl_refusal(name).
Status check_command(std::string_view window_label, std::string_view name, bool own_page);

// "Command <name> not allowed by ACL"
std::string acl_refusal(std::string_view name);

}  // namespace vl::app
