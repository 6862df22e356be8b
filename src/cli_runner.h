#pragma once

namespace vl {
// The headless command runner behind launcher-cli (see cli_main.cpp).
int cli_main(int argc, char** argv);
}  // namespace vl
