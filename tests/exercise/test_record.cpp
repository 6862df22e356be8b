// Linked into every integration and desktop test program (tests/CMakeLists.txt). When the test
// run names a record folder, the program records what its tests dispatch and send, and notes
// which of its tests run in this process ("test <Suite.Name>", as CTest names them), so that
// the coverage check can tell a full run from a partial one.
#include <gtest/gtest.h>

#include <string>

#include "util/exercise_record.h"

namespace {

class ExerciseRecord : public testing::Environment {
 public:
  // Before the first test: the filter has chosen the tests this process runs.
  void SetUp() override {
    if (!vl::exercise_record::record_to_environment_folder()) return;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
      const testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); ++j) {
        const testing::TestInfo& info = *suite.GetTestInfo(j);
        if (info.should_run()) vl::exercise_record::note("test", std::string(suite.name()) + "." + info.name());
      }
    }
  }
};

// Registered while the program starts, before gtest_main runs the tests.
[[maybe_unused]] testing::Environment* const kRecord = testing::AddGlobalTestEnvironment(new ExerciseRecord);

}  // namespace
