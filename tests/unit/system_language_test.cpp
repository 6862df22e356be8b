/*
 * Checks how the interface language is picked from four locale values: LANGUAGE-style lists go
 * first, "C", "POSIX" and empty values are passed over, and "en" is the last resort.
 */
#include "util/system_language.h"

#include <gtest/gtest.h>

using namespace vl;

TEST(SystemLanguage, LocaleValuesTable) {
  struct Case {
    // A null pointer means unset. Region, encoding and modifier are cut off, so "_US" leaves
    // nothing and gives "en".
    const char *language, *lc_all, *lc_messages, *lang;
    std::string want;
  } cases[] = {
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt"},
      {"pt-BR:en-US", nullptr, nullptr, "de_DE.UTF-8", "pt"},
      {nullptr, nullptr, nullptr, "fil", "fil"},
      {nullptr, nullptr, nullptr, "sr@latin", "sr"},
      {nullptr, "C", nullptr, "fr_FR.UTF-8", "fr"},
      {nullptr, "POSIX", "C.UTF-8", nullptr, "en"},
      {"", "", "", "", "en"},
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {":de", nullptr, nullptr, nullptr, "de"},
      {nullptr, nullptr, "ja_JP", "en_US", "ja"},
      {nullptr, nullptr, nullptr, "_US", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_from_locale_values(c.language, c.lc_all, c.lc_messages, c.lang), c.want)
        << (c.lang ? c.lang : "(null)");
  }
}
