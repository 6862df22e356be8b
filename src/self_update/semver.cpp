/*
 * Turns version text into a SemVer and ranks two of them. parse_semver cuts off build metadata,
 * then the pre-release part, and passes the remaining pieces to helpers that either return a value
 * or fail with a message quoting the whole input. compare relies on what the parser guarantees,
 * namely non-empty identifiers and no leading zeros in numeric ones, so a SemVer filled in by hand
 * must keep the same rules to be ranked correctly. Nothing here holds state.
 */
#include "self_update/semver.h"

#include <fmt/format.h>

namespace vl::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// An empty part fails as not a number, because all_digits is false for empty text; "1..3"
// therefore stops at the minor version. A lone "0" passes, while "01" is refused.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what, std::string_view text) {
  if (!all_digits(part)) return fail(fmt::format("invalid version \"{}\": the {} is not a number", text, what));
  if (part.size() > 1 && part[0] == '0') {
    return fail(fmt::format("invalid version \"{}\": the {} has a leading zero", text, what));
  }
  std::uint64_t n = 0;
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n * 10 + digit cannot wrap. With n at 1844674407370955161, a
    // next digit of 5 gives exactly UINT64_MAX and passes, but 6 lowers the bound to
    // 1844674407370955160 and fails.
    if (n > (UINT64_MAX - digit) / 10)
      return fail(fmt::format("invalid version \"{}\": the {} is too large", text, what));
    n = n * 10 + digit;
  }
  return n;
}

Result<std::vector<std::string>> parse_identifiers(std::string_view part, bool pre_release, std::string_view text) {
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches a leading, doubled or trailing dot as well as an empty part: "rc." yields "rc" and
    // then an empty identifier after the dot.
    if (id.empty()) return fail(fmt::format("invalid version \"{}\": empty {} identifier", text, what));
    for (char c : id) {
      if (!is_ident_char(c)) return fail(fmt::format("invalid version \"{}\": bad character in {}", text, what));
    }
    // Only pre-release identifiers are held to this, since compare_identifier takes the longer
    // number as the larger. Build metadata such as "007" is accepted, as it is never ranked.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return fail(fmt::format("invalid version \"{}\": numeric pre-release identifier with a leading zero", text));
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers have no leading zeros, so the longer one is larger and equal lengths
// compare as text: no overflow for identifiers of any length.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an) return std::strong_ordering::less;
  if (bn) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // The plus must be looked for before the dash, because build metadata may itself contain dashes.
  // "1.0.0+a-b" has no pre-release; searching for the dash first would cut it in the wrong place.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const std::size_t d1 = core.find('.');
  // When there is no first dot, d2 takes npos too, as npos + 1 would wrap to 0 and restart the
  // search.
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos ||
      core.find('.', d2 + 1) != std::string_view::npos) {
    return fail(fmt::format("invalid version \"{}\": expected MAJOR.MINOR.PATCH", text));
  }
  SemVer v;
  auto major = parse_number(core.substr(0, d1), "major version", text);
  if (!major) return fail(major.error());
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor version", text);
  if (!minor) return fail(minor.error());
  auto patch = parse_number(core.substr(d2 + 1), "patch version", text);
  if (!patch) return fail(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // The flag, not the text, decides here: "1.0.0-" has an empty pre-release part and must fail
  // instead of passing as a plain release.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true, text);
    if (!ids) return fail(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false, text);
    if (!ids) return fail(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // A release ranks above each of its pre-releases.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  // Walks the shared positions and lets the first difference decide. For "rc.2" against "rc.10",
  // "rc" ties and then "2" is less than "10" by length. When all of them tie, the longer list
  // wins, so "rc" is below "rc.1".
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  auto join = [](const std::vector<std::string>& ids) {
    std::string s;
    for (const auto& id : ids) {
      if (!s.empty()) s += '.';
      s += id;
    }
    return s;
  };
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

}  // namespace vl::update
