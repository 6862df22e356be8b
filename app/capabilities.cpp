/*
 * Turns the permission references of each capability into sets of command keys and decides from
 * them whether a page may invoke a plugin command. The first plugin check from an application page
 * makes granted_commands run resolve over the capabilities, which looks up each plugin definition
 * and writes its commands as keys. The sets are then kept per window label, so later checks are
 * lookups only. Definitions, capabilities and grants are function-local statics, built on first
 * use and only read afterwards.
 */
#include "app/capabilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace vl::app {

namespace {

using Names = std::vector<std::string_view>;

// The permission definitions of one plugin key: its default set, and the commands that have an
// allow-/deny- permission of their own (every default command has one too).
struct PluginDefinition {
  std::string_view key;         // "core:window", "shell"
  Names default_set;            // commands
  Names other_commands;         // commands outside the default set
  Names default_includes = {};  // other plugin keys whose default sets this default contains
};

// The table lives until the program ends and is never modified, so the pointers find_plugin hands
// out stay valid. Its string views refer to literals, so no text is owned here.
const std::vector<PluginDefinition>& plugin_definitions() {
  static const std::vector<PluginDefinition> defs = {
      {"core:app",
       {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version"},
       {"app_hide", "app_show", "default_window_icon", "set_app_theme", "set_dock_visibility"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"core:resources", {"close"}, {}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"create_webview", "create_webview_window", "webview_close", "set_webview_size", "set_webview_position",
        "set_webview_focus", "print", "reparent"}},
      {"core:window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"},
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_top",
        "set_decorations",
        "set_focus",
        "set_fullscreen",
        "set_ignore_cursor_events",
        "set_min_size",
        "set_position",
        "set_resizable",
        "set_size",
        "set_skip_taskbar",
        "set_title",
        "show",
        "start_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
      {"core",
       {},
       {},
       {"core:path", "core:event", "core:window", "core:webview", "core:app", "core:image", "core:resources",
        "core:menu", "core:tray"}},
      {"autostart", {"disable", "enable", "is_enabled"}, {}},
      {"dialog", {"message", "open", "save"}, {"ask", "confirm"}},
      {"log", {"log"}, {}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"},
       {}},
      {"shell", {"open"}, {"execute", "kill", "spawn", "stdin_write"}},
      {"updater", {"check", "download", "download_and_install", "install"}, {}},
  };
  return defs;
}

// Compares whole keys, so "core" does not match "core:window". A null result means no definition:
// resolve reports it as a failure, while add_default passes over that key.
const PluginDefinition* find_plugin(std::string_view key) {
  for (const auto& d : plugin_definitions()) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

// "core:window" -> "window"; "shell" -> "shell"
std::string_view invoke_name(std::string_view key) {
  // The prefix is five characters long with its colon. The bare key "core" lacks the colon and
  // comes back unchanged.
  if (key.starts_with("core:")) return key.substr(5);
  return key;
}

// Builds the exact text that check_command later looks up: "core:window" and "set_size" give
// "plugin:window|set_size". Grants and incoming names match only while both use this form.
std::string command_key(std::string_view plugin_key, std::string_view command) {
  return fmt::format("{}{}|{}", kPluginPrefix, invoke_name(plugin_key), command);
}

// Converts a command to its permission name, so "set_skip_taskbar" becomes
// "allow-set-skip-taskbar". Only "allow-" names are produced; a reference starting with "deny-"
// therefore matches nothing in resolve and makes it fail.
std::string permission_for(std::string_view command) {
  std::string id = "allow-";
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// Adds to out without clearing it, so several references can build up one set, and a command
// reached twice is stored once.
void add_default(const PluginDefinition& def, std::set<std::string, std::less<>>& out) {
  for (auto cmd : def.default_set) out.insert(command_key(def.key, cmd));
  for (auto included : def.default_includes) {
    // Each included plugin writes keys under its own name: "core" yields "plugin:event|listen",
    // not a key for "core". The recursion ends because the included definitions include nothing
    // further; a cycle in the table would never return.
    if (const auto* inc = find_plugin(included)) add_default(*inc, out);
  }
}

}  // namespace

// The "core" default covers window queries such as "inner_size" but not "hide" or "set_size",
// which sit in other_commands. That is why the main window names those permissions one by one.
const std::vector<Capability>& capabilities() {
  static const std::vector<Capability> caps = {
      {"main-window",
       "What the main window's page may do: the core set, its own window's visibility, size and focus, "
       "launch at login, dialogs, logging, notifications, opening links and the self-updater.",
       "main",
       true,
       {{"core", "default"},
        {"core:window", "allow-hide"},
        {"core:window", "allow-show"},
        {"core:window", "allow-set-focus"},
        {"core:window", "allow-set-skip-taskbar"},
        {"core:window", "allow-unminimize"},
        {"core:window", "allow-set-size"},
        {"core:window", "allow-center"},
        {"autostart", "default"},
        {"dialog", "default"},
        {"log", "default"},
        {"notification", "default"},
        {"shell", "allow-open"},
        {"updater", "default"}}},
      {"toast-window", "What the toast pop-up's page may do: the core set only.", "toast", true, {{"core", "default"}}},
  };
  return caps;
}

// Stops at the first reference it cannot resolve and returns only the error; keys gathered before
// it are dropped.
Result<std::set<std::string, std::less<>>> resolve(const Capability& capability) {
  std::set<std::string, std::less<>> out;
  for (const auto& ref : capability.permissions) {
    const PluginDefinition* def = find_plugin(ref.plugin_key);
    if (def == nullptr)
      return fail(fmt::format("unknown plugin key `{}` in capability `{}`", ref.plugin_key, capability.identifier));
    // Handled before the search below, since "default" names a whole set and no command converts
    // to it.
    if (ref.permission == "default") {
      add_default(*def, out);
      continue;
    }
    bool found = false;
    // Both lists are searched, so a command of the default set can also be granted alone: "shell"
    // with "allow-open" adds just "plugin:shell|open".
    for (const Names* list : {&def->default_set, &def->other_commands}) {
      for (auto cmd : *list) {
        if (permission_for(cmd) == ref.permission) {
          out.insert(command_key(def->key, cmd));
          found = true;
        }
      }
    }
    if (!found) {
      return fail(fmt::format("unknown permission `{}:{}` in capability `{}`", ref.plugin_key, ref.permission,
                              capability.identifier));
    }
  }
  return out;
}

// The returned reference stays valid for the rest of the program, because it points into one of
// two statics.
const std::set<std::string, std::less<>>& granted_commands(std::string_view window_label) {
  // The lambda runs once, and C++ makes other threads wait until it has finished. The std::less<>
  // comparators let both the label and the command be looked up as a string_view without building
  // a string.
  static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> by_label = [] {
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> m;
    for (const auto& cap : capabilities()) {
      auto resolved = resolve(cap);
      // The capabilities are constants of this file; a test resolves them, so a fault here is
      // caught before it ships. Resolve what can be resolved rather than granting nothing.
      if (!resolved) continue;
      // Merging rather than assigning lets several capabilities for one label add up. A capability
      // that failed to resolve never gets here and adds no entry for its label.
      m[std::string(cap.window_label)].merge(*resolved);
    }
    return m;
  }();
  // Gives unknown labels something to refer to that outlives the call.
  static const std::set<std::string, std::less<>> none;
  auto it = by_label.find(window_label);
  return it == by_label.end() ? none : it->second;
}

bool is_plugin_command(std::string_view name) { return name.starts_with(kPluginPrefix); }

std::string acl_refusal(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

// Example: from "toast", "plugin:window|inner_size" passes through the core default, while
// "plugin:window|set_size" is refused because only "main" has it.
Status check_command(std::string_view window_label, std::string_view name, bool own_page) {
  if (!is_plugin_command(name)) return {};
  // Decided before the label is looked up, so a foreign page gets no plugin command even in a
  // window that holds grants.
  if (!own_page) return fail(acl_refusal(name));
  const auto& granted = granted_commands(window_label);
  // The match is exact and case-sensitive on the whole name, so an unknown plugin or command is
  // refused just like one that was not granted.
  if (granted.find(name) == granted.end()) return fail(acl_refusal(name));
  return {};
}

}  // namespace vl::app
