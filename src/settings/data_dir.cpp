/*
 * Derives the launcher's folders and settings file from the environment on each call; launcher_dir
 * and settings_path extend base_data_dir, so both follow whichever base it picks.
 */
#include "settings/data_dir.h"

#include <cstdlib>

#include "util/fs.h"

namespace vl::settings {

namespace {
std::filesystem::path user_data_home() {
  // An empty or relative value counts as unset, while /data leads to /data/Vantorel/Launcher.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  auto home = fs::home_dir();
  if (home.empty()) return {};
  return home / ".local" / "share";
}

const std::filesystem::path& fallback_dir() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // If the working folder cannot be read, the path stays relative: ./Vantorel.
    return (ec ? std::filesystem::path(".") : cwd) / "Vantorel";
  }();
  return dir;
}
}  // namespace

std::filesystem::path base_data_dir() {
  auto home = user_data_home();
  if (home.empty()) return fallback_dir();
  return home / "Vantorel";
}

std::filesystem::path launcher_dir() { return base_data_dir() / "Launcher"; }

std::filesystem::path settings_path() { return launcher_dir() / "launcher_settings.json"; }

}  // namespace vl::settings
