// launcher-cli: runs one launcher command without windows, through the same dispatch the pages
// use. `launcher-cli invoke <command> '<json args>'` prints the JSON answer, or the error text
// on standard error and exits 1. Events the command sends go to standard error, one per line.
//
// The tests run it with VANTOREL_TEST_EXERCISE_DIR set: what it dispatches and sends then goes
// to their record of exercised commands and events (util/exercise_record.h).
#include <cstdio>
#include <cstdlib>

#include "cli_runner.h"
#include "util/exercise_record.h"

int main(int argc, char** argv) {
  vl::exercise_record::record_to_environment_folder();
  const int code = vl::cli_main(argc, argv);
  // Tasks the command started may still run: end without running destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
