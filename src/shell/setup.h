// The set-up step that runs once when the event loop starts: shared state, the tray, whether
// the main window is shown, and the first-run question about launching at login. Also the
// handler of a second start.
//
// Thread safety: setup_app, apply_startup_visibility and first_run_autostart_prompt run on the
// main thread; handle_first_run_autostart_answer runs on the dialog thread; on_second_instance
// may be called from any thread (it hops to the main thread).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app.h"
#include "util/result.h"

namespace vl::shell {

inline constexpr std::string_view kMinimizedArg = "--minimized";
inline constexpr const char* kFirstRunTitle = "Vantorel Launcher";
inline constexpr const char* kFirstRunText =
    "Launch Vantorel at login so you never miss news and in-game events? You can change this anytime in Settings.";

// What the set-up step needs of the desktop layer besides the application handle.
struct DesktopHooks {
  // Builds the tray icon with its menu; an error is logged and the start goes on without it.
  std::function<Status(desktop::App&)> build_tray;
  // Opens an information box with Yes and No and returns at once; answer is called on a thread
  // of its own once the box is closed, with true for Yes and false for anything else.
  std::function<void(std::string title, std::string text, std::function<void(bool yes)> answer)> ask_yes_no;
  // Start the background loops that live as long as the process (the pollers). Only an
  // application handle that lives as long as the process may set it: the loops keep using it.
  bool start_pollers = false;
};

// True when one argument is exactly "--minimized" (case-sensitive, whole argument).
bool has_minimized_flag(const std::vector<std::string>& arguments);

// The process arguments after the program name, as the process was started.
std::vector<std::string> process_arguments();

void setup_app(desktop::App& app, const std::vector<std::string>& arguments, const DesktopHooks& hooks);

// "--minimized" keeps the main window hidden and off the taskbar; otherwise it is shown.
void apply_startup_visibility(desktop::App& app, const std::vector<std::string>& arguments);

// Asks the first-run question when it is due (not --minimized, not answered before).
void first_run_autostart_prompt(desktop::App& app, const std::vector<std::string>& arguments,
                                const DesktopHooks& hooks);

// Records the answer: enables launch at login on Yes, then stores first_run_prompted (and
// launch_at_login when enabling worked) in one settings cycle.
void handle_first_run_autostart_answer(desktop::App& app, bool yes);

// A later start of the launcher handed over: bring the main window back. Its arguments and
// working folder are ignored.
void on_second_instance(desktop::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_directory);

}  // namespace vl::shell
