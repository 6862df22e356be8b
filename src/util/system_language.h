// The UI language the user's session asks for, from the locale environment.
#pragma once

#include <string>

namespace vl {

// The first preferred UI language of the user up to its first separator; "en" when none.
std::string system_language();
// The same rule applied to locale environment values, in order of preference.
std::string language_from_locale_values(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang);

}  // namespace vl
