// Test-only hooks, compiled into the launcher but active only when the environment sets
// VANTOREL_TEST_HOOKS=1 (the desktop tests do; a player's launcher never does):
// - every finished page load prints "VANTOREL_TEST_LOADED <label> <address>" on standard output;
// - VANTOREL_TEST_SCRIPT=<file>: the file's text runs as the body of an async function in the
//   page of every window after each load, with `label` (the window's label) in scope; the
//   settled value prints as "VANTOREL_TEST_RESULT <label> <JSON>", a failure as
//   "VANTOREL_TEST_ERROR <label> <text>";
// - VANTOREL_TEST_WINDOWS=toast: also makes a window "toast" on "index.html?view=toast" with
//   the pop-up's settings (hidden, transparent, undecorated, on top, off the taskbar, never
//   focused), unless one exists;
// - three launcher commands for the bridge: test_echo {text} answers the text at once,
//   test_echo_task {text} answers {text, onMainThread} from a worker task, test_fail {text}
//   fails with the text.
// The page's console messages go to standard output as well.
//
// Thread safety: main thread, except print (any thread).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/table.h"

namespace vl::desktop::gtk {

class AppCore;
class WebWindow;

class TestHooks {
 public:
  // Null unless VANTOREL_TEST_HOOKS=1.
  static std::unique_ptr<TestHooks> from_environment(AppCore& core);

  const CommandTable& commands() const { return commands_; }
  void page_loaded(WebWindow& window);
  void create_windows();
  void print(std::string_view line);

 private:
  explicit TestHooks(AppCore& core);
  AppCore& core_;
  CommandTable commands_;
  std::string script_;
  std::string windows_;
  std::mutex out_mu_;
};

}  // namespace vl::desktop::gtk
