#include "desktop/gtk/opener.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/gtk/gobject.h"
#include "util/process.h"

namespace vl::desktop::gtk {

namespace {
// RFC 3986 scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(const std::string& s) {
  auto colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" style or none
  if (!g_ascii_isalpha(s[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}
}  // namespace

Status GioOpener::open(const std::string& url_or_path) {
  if (url_or_path.empty()) return fail("nothing to open: the address is empty");
  std::string uri;
  if (has_scheme(url_or_path)) {
    uri = url_or_path;
  } else {
    std::error_code ec;
    auto abs = std::filesystem::absolute(url_or_path, ec);
    if (ec) return fail(ec.message());
    Error err;
    OwnedString u(g_filename_to_uri(abs.c_str(), nullptr, err.out()));
    if (!u) return fail(message_of(err, "not a usable path"));
    uri = u.get();
  }
  // The opened program starts with the launcher's environment, less what only the web view's
  // processes are meant to have.
  Ref<GAppLaunchContext> context = Ref<GAppLaunchContext>::adopt(g_app_launch_context_new());
  for (const auto& setting : kWebProcessSettings) {
    const std::string name(setting.name);
    const char* value = ::getenv(name.c_str());
    if (value != nullptr && setting.value == value) g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  Error err;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), err.out())) {
    return fail(message_of(err, "no application can open it"));
  }
  return {};
}

}  // namespace vl::desktop::gtk
