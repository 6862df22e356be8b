#pragma once

namespace vl {
// The headless command runner behind launcher-cli (see cli_main.cpp) and its composition: a
// headless application handed the launcher's command table and the session's Secret Service.
int cli_main(int argc, char** argv);
}  // namespace vl
