// Semantic versions (semver 2.0): the launcher compares the version an update manifest offers
// with its own by these rules, and the build refuses a launcher version that breaks them.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // after "+"; kept, but ignored by comparisons

  std::string to_string() const;
};

// A version text cut into its parts, and what is wrong with it. Usable at compile time, so a
// version that is a constant of the build is checked by the compiler.
struct SemVerParts {
  std::string_view major, minor, patch;
  std::string_view pre_release, build;  // without their "-" and "+"
  bool has_pre_release = false;
  bool has_build = false;
  std::string_view fault;  // why it is not a semantic version; empty when it is one
};

namespace semver_rules {
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
constexpr bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// A numeric field: digits, no leading zero unless it is "0".
constexpr std::string_view number_fault(std::string_view part, int which) {
  constexpr std::string_view kNotNumber[] = {"the major version is not a number", "the minor version is not a number",
                                             "the patch version is not a number"};
  constexpr std::string_view kLeadingZero[] = {"the major version has a leading zero",
                                               "the minor version has a leading zero",
                                               "the patch version has a leading zero"};
  if (!all_digits(part)) return kNotNumber[which];
  if (part.size() > 1 && part[0] == '0') return kLeadingZero[which];
  return {};
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric pre-release identifiers
// without leading zeros.
constexpr std::string_view identifiers_fault(std::string_view part, bool pre_release) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return pre_release ? "empty pre-release identifier" : "empty build metadata identifier";
    for (char c : id) {
      if (!is_ident_char(c)) return pre_release ? "bad character in pre-release" : "bad character in build metadata";
    }
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return "numeric pre-release identifier with a leading zero";
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}
}  // namespace semver_rules

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: numbers without leading zeros, identifiers
// of [0-9A-Za-z-] that are never empty, numeric pre-release identifiers without leading zeros.
constexpr SemVerParts split_semver(std::string_view text) {
  SemVerParts p;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    p.build = core.substr(plus + 1);
    p.has_build = true;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    p.pre_release = core.substr(dash + 1);
    p.has_pre_release = true;
    core = core.substr(0, dash);
  }
  const std::size_t d1 = core.find('.');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
      core.find('.', d2 + 1) != std::string_view::npos) {
    p.fault = "expected MAJOR.MINOR.PATCH";
    return p;
  }
  p.major = core.substr(0, d1);
  p.minor = core.substr(d1 + 1, d2 - d1 - 1);
  p.patch = core.substr(d2 + 1);
  int which = 0;
  for (std::string_view part : {p.major, p.minor, p.patch}) {
    if (p.fault = semver_rules::number_fault(part, which++); !p.fault.empty()) return p;
  }
  if (p.has_pre_release) p.fault = semver_rules::identifiers_fault(p.pre_release, true);
  if (p.fault.empty() && p.has_build) p.fault = semver_rules::identifiers_fault(p.build, false);
  return p;
}

constexpr bool is_semver(std::string_view text) { return split_semver(text).fault.empty(); }

// The same rules, with the numbers read (a number past 64 bits is refused) and the faults as
// "invalid version \"<text>\": <why>".
Result<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release ranks below the release itself, then
// pre-release identifiers left to right (numeric ones by value and below alphanumeric ones,
// alphanumeric ones in ASCII order, a longer list above its own prefix). Build metadata does
// not count, so 1.0.0+a and 1.0.0+b are equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

}  // namespace vl
