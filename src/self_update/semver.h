// Semantic versions (semver 2.0): the launcher compares the version an update manifest offers
// with its own by these rules.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // after "+"; kept, but ignored by comparisons

  std::string to_string() const;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: numbers without leading zeros, identifiers
// of [0-9A-Za-z-] that are never empty, numeric pre-release identifiers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release ranks below the release itself, then
// pre-release identifiers left to right (numeric ones by value and below alphanumeric ones,
// alphanumeric ones in ASCII order, a longer list above its own prefix). Build metadata does
// not count, so 1.0.0+a and 1.0.0+b are equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

}  // namespace vl::update
