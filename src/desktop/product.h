// The product's identity, shared by the desktop layer and the launcher core.
//
// Thread safety: constants, read from any thread.
#pragma once

namespace vl::desktop {
inline constexpr const char* kProductName = "Vantorel Launcher";
inline constexpr const char* kAppIdentifier = "app.vantorel.launcher";
// The file name of the launcher's executable (the headless runner is installed beside it).
inline constexpr const char* kLauncherExecutableName = "vantorel-launcher";
}  // namespace vl::desktop
