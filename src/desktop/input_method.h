// The choice of the toolkit's input method at start. With no input method named, GTK 3 gives
// Chinese, Japanese, Korean and Thai locales its X input method module, and with that module and
// no input-method server behind it the launcher's windows stop drawing once a text field takes
// the focus (the sign-in dialog opens with its e-mail field focused and is never shown). So in
// that case the launcher asks for the toolkit's own simple input method (compose sequences, no
// server). A player's IBus, Fcitx or other framework, named in the environment or in the
// desktop's toolkit settings, is kept, and so are the modules GTK gives other locales (the
// cedilla one of French and Portuguese, for one).
//
// Thread safety: a pure function of its arguments.
#pragma once

#include <optional>
#include <string_view>

namespace vl::desktop {

// The toolkit's module without a server.
inline constexpr const char* kSimpleInputMethod = "gtk-im-context-simple";

// The inputs of the choice: the GTK_IM_MODULE and XMODIFIERS environment variables, the
// toolkit's input-method setting (gtk-im-module, from the desktop's settings), none when unset,
// and the character-type locale the process runs in ("zh_CN.UTF-8").
struct InputMethodSources {
  std::optional<std::string_view> gtk_im_module;
  std::optional<std::string_view> xmodifiers;
  std::optional<std::string_view> im_module_setting;
  std::string_view ctype_locale;
};

// True when nothing names an input method (no GTK_IM_MODULE, no gtk-im-module setting, empty
// counting as unset for both, and no X input method server in XMODIFIERS: "@im=<name>" with a
// name other than "none") and the locale is one the toolkit would give its X input method.
bool wants_simple_input_method(const InputMethodSources& sources);

}  // namespace vl::desktop
