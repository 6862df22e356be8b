// The UI language the user's session asks for, from the locale environment.
#pragma once

#include <string>

namespace vl {

// The first preferred UI language of the user up to its first separator; "en" when none.
std::string system_language();
// The same rule applied to locale environment values, as the C library reads them: the
// messages locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG (none means C); the
// LANGUAGE list goes before it, except when that locale is C or POSIX, which turns LANGUAGE off.
std::string language_from_locale_values(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang);

}  // namespace vl
