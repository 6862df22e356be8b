/*
 * Maps branches to and from their names, decides which branch is in effect, and checks the
 * developer password. Name lookups in both directions use the position in kBranchNames as the enum
 * value, so the two lists must keep the same order. The password is trimmed of Unicode white space
 * before hashing, so blanks around a pasted password do not matter.
 */
#include "settings/branch.h"

#include "build_config.h"
#include "settings/settings.h"
#include "util/log.h"
#include "util/sha256.h"

namespace vl {

std::string_view branch_name(Branch b) { return kBranchNames[static_cast<std::size_t>(b)]; }

std::optional<Branch> parse_branch(std::string_view name) {
  for (std::size_t i = 0; i < kBranchNames.size(); ++i) {
    if (name == kBranchNames[i]) return static_cast<Branch>(i);
  }
  return std::nullopt;
}

bool needs_dev_mode(Branch b) { return b == Branch::Test || b == Branch::Dev; }

// Gives the branch to act on, as opposed to the one stored: a stored "dev" with the flag off
// yields Prod, while "public_test" passes through whatever the flag says.
Branch effective_branch(const settings::LauncherSettings& s) {
  if (needs_dev_mode(s.branch) && !s.dev_mode_unlocked) return Branch::Prod;
  return s.branch;
}

std::optional<std::string> branch_access_token(Branch b) {
  switch (b) {
    case Branch::Test:
      return std::string(build::kBranchTokenTest);
    case Branch::Dev:
      return std::string(build::kBranchTokenDev);
    case Branch::Prod:
    case Branch::PublicTest:
      break;
  }
  return std::nullopt;
}

// ---- developer password ------------------------------------------------------------------

namespace {
// UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::string_view kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",                                      // U+0085
    "\xC2\xA0",                                      // U+00A0
    "\xE1\x9A\x80",                                  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",  // U+2000 ...
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A",  // ... U+200A
    "\xE2\x80\xA8",                  // U+2028
    "\xE2\x80\xA9",                  // U+2029
    "\xE2\x80\xAF",                  // U+202F
    "\xE2\x81\x9F",                  // U+205F
    "\xE3\x80\x80",                  // U+3000
};

// Returns the byte length of the white-space character at the start, or 0 for none. No table entry
// is a prefix of another, so the table's order does not affect the result.
std::size_t white_space_prefix(std::string_view t) {
  for (auto ws : kWhiteSpace) {
    if (t.starts_with(ws)) return ws.size();
  }
  return 0;
}
// In well-formed UTF-8 a lead byte never appears inside another character, so a matching
// suffix is always a whole character.
std::size_t white_space_suffix(std::string_view t) {
  for (auto ws : kWhiteSpace) {
    if (t.ends_with(ws)) return ws.size();
  }
  return 0;
}
}  // namespace

// Each pass removes one whole character and 0 ends the loop, so the table must never hold an empty
// entry. Text of white space alone is emptied by the first loop, and the second then finds
// nothing.
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = white_space_suffix(text)) text.remove_suffix(n);
  return text;
}

bool dev_password_accepted(std::string_view password) {
  return sha256_hex(trim_white_space(password)) == build::kDevPasswordSha256;
}

}  // namespace vl

namespace vl::json {
bool Codec<vl::Branch>::decode(const Value& v, vl::Branch& out, Ctx& ctx) {
  int index = 0;
  // On a refused value, out keeps what it held before.
  if (!decode_unit_enum(v, vl::kBranchNames, index, ctx)) return false;
  out = static_cast<vl::Branch>(index);
  return true;
}
}  // namespace vl::json
