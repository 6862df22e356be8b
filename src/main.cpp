// The launcher executable: everything starts in vl::run.
#include <cstdio>
#include <cstdlib>

#include "lib.h"

int main(int argc, char** argv) {
  const int code = vl::run(argc, argv);
  // Background tasks live as long as the process and are never joined: end without running
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
