// The test hooks live only in the launcher the desktop tests drive: the shipped program holds
// none of their switches, texts or commands, whatever its environment says.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace vl {
namespace {

TEST(TestHooksBuild, OnlyTheTestsLauncherHoldsTheHooks) {
  struct Case {
    const char* program;
    bool has_hooks;
  };
  const Case cases[] = {
      {VL_SHIPPED_LAUNCHER_PATH, false}, {VL_LAUNCHER_PATH, true},  // the check finds hooks where they are
  };
  // What only the hooks' code holds: its switches (the hooks' own and the record of exercised
  // commands and events), its output lines and its bridge commands.
  const char* const marks[] = {"VANTOREL_TEST_HOOKS", "VANTOREL_TEST_EXERCISE_DIR", "VANTOREL_TEST_SCRIPT",
                               "VANTOREL_TEST_LOADED", "test_echo_task"};
  for (const auto& c : cases) {
    const std::string bytes = test::slurp(c.program);
    ASSERT_GT(bytes.size(), 1000u) << c.program;
    for (const char* mark : marks) {
      EXPECT_EQ(bytes.find(mark) != std::string::npos, c.has_hooks) << c.program << ": " << mark;
    }
  }
}

}  // namespace
}  // namespace vl
