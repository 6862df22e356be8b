/*
 * Parses version text into numbers and identifier lists, orders two versions and writes one back
 * as text. parse_semver lets split_semver judge the syntax first, so the helpers it then calls
 * work on checked parts. Identifiers stay text, and compare works out for each pair whether they
 * are numeric.
 */
#include "util/semver.h"

#include <fmt/format.h>

namespace vl {

namespace {

using semver_rules::all_digits;

constexpr std::string_view kNumberNames[] = {"major version", "minor version", "patch version"};

// A field split_semver found to be digits without a leading zero; only its size can fail.
Result<std::uint64_t> read_number(std::string_view part, int which, std::string_view text) {
  std::uint64_t n = 0;
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap silently. With n = 1844674407370955161 a
    // digit 5 still fits and gives UINT64_MAX, while a digit 6 lowers the limit to ...160 and is
    // refused.
    if (n > (UINT64_MAX - digit) / 10) {
      return fail(fmt::format("invalid version \"{}\": the {} is too large", text, kNumberNames[which]));
    }
    n = n * 10 + digit;
  }
  return n;
}

std::vector<std::string> split_identifiers(std::string_view part) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    // The last identifier has no dot after it and takes the rest: "rc.1" gives "rc" and "1".
    out.emplace_back(part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Numeric identifiers have no leading zeros, so the longer one is larger and equal lengths
// compare as text: no overflow for identifiers of any length.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // Text order alone would put "10" below "9".
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const SemVerParts p = split_semver(text);
  if (!p.fault.empty()) return fail(fmt::format("invalid version \"{}\": {}", text, p.fault));
  SemVer v;
  int which = 0;
  // The order here must match kNumberNames, because which counts along to name the field in an
  // error.
  for (auto [part, out] : {std::pair{p.major, &v.major}, std::pair{p.minor, &v.minor}, std::pair{p.patch, &v.patch}}) {
    auto n = read_number(part, which++, text);
    if (!n) return fail(n.error());
    *out = *n;
  }
  if (p.has_pre_release) v.pre_release = split_identifiers(p.pre_release);
  if (p.has_build) v.build = split_identifiers(p.build);
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // false orders before true, so the side without identifiers comes out greater, and two releases
  // are equal.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release ranks above each of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // All shared identifiers were equal, so 1.0.0-alpha (one) ranks below 1.0.0-alpha.1 (two).
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  auto join = [](const std::vector<std::string>& ids) {
    std::string s;
    for (const auto& id : ids) {
      // An empty s marks the first identifier, which holds because parsed identifiers are never
      // empty.
      if (!s.empty()) s += '.';
      s += id;
    }
    return s;
  };
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

}  // namespace vl
