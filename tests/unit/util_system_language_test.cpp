#include "util/system_language.h"

#include <gtest/gtest.h>

using namespace vl;

TEST(SystemLanguage, LocaleValuesTable) {
  struct Case {
    const char *language, *lc_all, *lc_messages, *lang;
    std::string want;
  } cases[] = {
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt"},
      {"pt-BR:en-US", nullptr, nullptr, "de_DE.UTF-8", "pt"},
      {nullptr, nullptr, nullptr, "fil", "fil"},
      {nullptr, nullptr, nullptr, "sr@latin", "sr"},
      // The messages locale is LC_ALL, else LC_MESSAGES, else LANG; an empty value counts as unset.
      {nullptr, "C", nullptr, "fr_FR.UTF-8", "en"},
      {nullptr, "", "it_IT.UTF-8", "fr_FR.UTF-8", "it"},
      {nullptr, "POSIX", "C.UTF-8", nullptr, "en"},
      {"", "", "", "", "en"},
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {":de", nullptr, nullptr, "fr_FR.UTF-8", "de"},
      // A C or POSIX locale turns LANGUAGE off, as the C library's message lookup does; so does
      // no locale at all (the C locale).
      {"de:fr", "C", nullptr, "uk_UA.UTF-8", "en"},
      {"de:fr", "POSIX", nullptr, nullptr, "en"},
      {"de", nullptr, "C.UTF-8", "uk_UA.UTF-8", "en"},
      {"de", nullptr, nullptr, nullptr, "en"},
      {"de", "uk_UA.UTF-8", nullptr, nullptr, "de"},
      {nullptr, nullptr, "ja_JP", "en_US", "ja"},
      {nullptr, nullptr, nullptr, "_US", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_from_locale_values(c.language, c.lc_all, c.lc_messages, c.lang), c.want)
        << (c.lang ? c.lang : "(null)");
  }
}
