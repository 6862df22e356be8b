// Launch at login on freedesktop desktops: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/app.vantorel.launcher.desktop" (default ~/.config/autostart) that
// starts the launcher with the single argument --minimized. The folder is looked up at every
// call, so a changed environment takes effect at once.
//
// Thread safety: every member may be called from any thread; enable writes the entry through a
// temporary file and a rename, so a session starting meanwhile sees the old entry or the new one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/app.h"

namespace vl::desktop {

inline constexpr const char* kAutostartEntryName = "app.vantorel.launcher.desktop";

class XdgAutostart : public Autostart {
 public:
  // exe: the program the entry starts; empty means this process's own executable.
  explicit XdgAutostart(std::filesystem::path exe = {});
  // The entry starts the program of this name in this process's own folder (this process's
  // executable when it has that name): a helper program installed beside the launcher, such as
  // the headless runner, registers the launcher and not itself. Enabling fails when no such
  // executable is there.
  static std::unique_ptr<XdgAutostart> beside_this_program(std::string program_name);

  Status enable() override;   // writes the entry (creating the folders)
  Status disable() override;  // removes it; no entry is fine
  // True when the entry exists, starts this program with --minimized and is not hidden.
  Result<bool> is_enabled() override;

  // The entry's Exec value as written to the file.
  Result<std::string> exec_value() const;
  // The full entry text that enable writes.
  Result<std::string> entry_text() const;

 private:
  Result<std::filesystem::path> program() const;
  std::filesystem::path exe_;
  std::string sibling_name_;
};

// $XDG_CONFIG_HOME/autostart when XDG_CONFIG_HOME is absolute, else <home>/.config/autostart
// ($HOME when absolute, else the passwd entry's home); empty when there is no home at all.
std::filesystem::path autostart_dir();

// One argument quoted for an Exec line: wrapped in double quotes when it holds a reserved
// character, with ", `, $ and \ escaped inside, and % written as %%.
std::string exec_quote_arg(std::string_view arg);
// A string value escaped for a desktop-entry line (\\, \n, \t, \r).
std::string escape_entry_value(std::string_view value);
std::string unescape_entry_value(std::string_view value);

}  // namespace vl::desktop
