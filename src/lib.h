// The launcher library's entry: everything the executable does starts here.
#pragma once

namespace vl {

// Starts the launcher and runs its event loop; returns the process's exit code (0 for a
// requested exit and when the last window has gone, 101 when the application cannot be built
// or run).
int run(int argc, char** argv);

}  // namespace vl
