// The shipped launcher's side of test_hooks.h: it has no test hooks, whatever the environment
// says. The launcher the desktop tests drive links test_hooks.cpp in place of this file.
#include "desktop/gtk/test_hooks.h"

namespace vl::desktop::gtk {

std::unique_ptr<TestHooks> TestHooks::from_environment(AppCore&) { return nullptr; }

}  // namespace vl::desktop::gtk
