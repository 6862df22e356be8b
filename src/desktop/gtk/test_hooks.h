// Hooks for the desktop tests, compiled only into the launcher the tests drive (the
// vantorel-launcher built under tests/desktop, from the same main.cpp); the shipped
// vantorel-launcher links no_test_hooks.cpp instead and holds none of them. Even in the test
// build they are on only when the environment sets VANTOREL_TEST_HOOKS=1:
// - every finished page load prints "VANTOREL_TEST_LOADED <label> <address>" on standard output;
// - VANTOREL_TEST_SCRIPT=<file>: the file's text runs as the body of an async function in the
//   page of every window after each load, with `label` (the window's label) in scope; the
//   settled value prints as "VANTOREL_TEST_RESULT <label> <JSON>", a failure as
//   "VANTOREL_TEST_ERROR <label> <text>";
// - VANTOREL_TEST_START_SCRIPT=<file>: the file's text runs in the page of every window before
//   the page's own scripts (at document start), for example to fix the page's clock;
// - VANTOREL_TEST_WINDOWS=toast: also makes a window "toast" on "index.html?view=toast" with
//   the pop-up's settings (hidden, transparent, undecorated, on top, off the taskbar, never
//   focused), unless one exists;
// - three launcher commands for the bridge: test_echo {text} answers the text at once,
//   test_echo_task {text} answers {text, onMainThread} from a worker task, test_fail {text}
//   fails with the text.
// - VANTOREL_TEST_PUSH_PERIOD_MS=<ms>: the push poller's period (100 at least), through
//   desktop::LoopPeriods.
// - every file the "vantorel" scheme serves prints "VANTOREL_TEST_SERVED <label> <path>" (the
//   label of the window that asked, "-" when it is none of them).
// The page's console messages go to standard output as well.
// Apart from VANTOREL_TEST_HOOKS, VANTOREL_TEST_EXERCISE_DIR=<folder> turns on the record of
// the commands dispatched and the events sent (util/exercise_record.h).
//
// Thread safety: main thread only.
#pragma once

#include <memory>
#include <string_view>

#include "commands/table.h"
#include "desktop/gtk/compat.h"

namespace vl::desktop::gtk {

class AppCore;
class WebWindow;

class TestHooks {
 public:
  virtual ~TestHooks() = default;

  // The hooks the environment asks for; null unless VANTOREL_TEST_HOOKS=1, and always null in
  // the shipped launcher.
  static std::unique_ptr<TestHooks> from_environment(AppCore& core);

  virtual const CommandTable& commands() const = 0;
  // A window's content manager, before its first page loads.
  virtual void content_made(WebKitUserContentManager* content) = 0;
  virtual void page_loaded(WebWindow& window) = 0;
  virtual void create_windows() = 0;
  virtual void asset_served(WebKitWebView* view, std::string_view path) = 0;
};

}  // namespace vl::desktop::gtk
