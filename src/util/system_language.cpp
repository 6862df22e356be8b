/*
 * Picks a language code by listing the user's preferences in order and taking the first usable
 * one. system_language only reads the environment, so the rule itself depends on nothing but its
 * arguments.
 */
#include "util/system_language.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "util/json_record.h"

namespace vl {

namespace {
std::string leading_subtag(std::string_view name) {
  // Without a separator cut is npos and the whole name is kept; "pt_BR.UTF-8" gives "pt".
  auto cut = name.find_first_of("-_.@");
  return std::string(name.substr(0, cut));
}

bool is_c_locale(std::string_view v) {
  std::string_view base = v.substr(0, v.find_first_of(".@"));
  return base == "C" || base == "POSIX";
}
}  // namespace

std::string language_from_locale_values(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang) {
  std::string_view locale = "C";
  for (const char* v : {lc_all, lc_messages, lang}) {
    if (v != nullptr && v[0] != '\0') {
      locale = v;
      break;
    }
  }
  if (is_c_locale(locale)) return "en";
  std::vector<std::string> candidates;
  if (language != nullptr) {
    std::string_view list(language);
    while (!list.empty()) {
      auto colon = list.find(':');
      // An empty entry, as in "de::fr", is stored too and skipped by the loop below.
      candidates.emplace_back(list.substr(0, colon));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  candidates.emplace_back(locale);
  for (const auto& c : candidates) {
    if (c.empty() || is_c_locale(c) || !json::utf8_valid(c)) continue;
    std::string code = leading_subtag(c);
    // An entry that starts with a separator, such as "_DE", leaves no code, so the next candidate
    // gets its turn.
    if (!code.empty()) return code;
  }
  return "en";
}

std::string system_language() {
  return language_from_locale_values(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                     std::getenv("LANG"));
}

}  // namespace vl
