#include "desktop/gtk/opener.h"

#include <gio/gio.h>

#include <filesystem>

#include "desktop/gtk/gobject.h"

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
  Error err;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, err.out())) {
    return fail(message_of(err, "no application can open it"));
  }
  return {};
}

}  // namespace vl::desktop::gtk
