#include "settings/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vl::settings {

namespace {
std::filesystem::path user_data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir) / ".local" / "share";
  }
  return {};
}

const std::filesystem::path& fallback_dir() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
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
