#include "desktop/input_method.h"

#include <array>

namespace vl::desktop {

namespace {
bool names_something(const std::optional<std::string_view>& v) {
  return v && v->find_first_not_of(" \t") != std::string_view::npos;
}

// XMODIFIERS holds "@name=value" pairs; "@im=<server>" names the X input method server.
bool names_xim_server(std::string_view modifiers) {
  constexpr std::string_view kKey = "@im=";
  for (auto at = modifiers.find(kKey); at != std::string_view::npos; at = modifiers.find(kKey, at + 1)) {
    std::string_view server = modifiers.substr(at + kKey.size());
    server = server.substr(0, server.find_first_of("@ \t"));
    if (!server.empty() && server != "none") return true;
  }
  return false;
}

// The languages whose locales GTK 3's X input method module claims as its default.
bool toolkit_gives_xim(std::string_view locale) {
  constexpr std::array<std::string_view, 4> kLanguages = {"zh", "ja", "ko", "th"};
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  for (auto l : kLanguages) {
    if (language == l) return true;
  }
  return false;
}
}  // namespace

bool wants_simple_input_method(const InputMethodSources& sources) {
  if (names_something(sources.gtk_im_module) || names_something(sources.im_module_setting)) return false;
  if (sources.xmodifiers && names_xim_server(*sources.xmodifiers)) return false;
  return toolkit_gives_xim(sources.ctype_locale);
}

}  // namespace vl::desktop
