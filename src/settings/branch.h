// The release branches and developer mode. "test" and "dev" are for testers: they are in
// effect only while developer mode is unlocked, and each carries an access token of the build.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_record.h"

namespace vl {

namespace settings {
struct LauncherSettings;
}

// In this order; stored, sent and shown by name only.
enum class Branch { Prod, PublicTest, Test, Dev };

inline constexpr std::array<std::string_view, 4> kBranchNames = {"prod", "public_test", "test", "dev"};

// "prod", "public_test", "test" or "dev".
std::string_view branch_name(Branch b);
// Exact match of one of the four names (case-sensitive, no surrounding spaces).
std::optional<Branch> parse_branch(std::string_view name);

// The stored branch, except that "test" and "dev" count as "prod" while developer mode is
// locked. The stored value itself is left as it is.
Branch effective_branch(const settings::LauncherSettings& s);

// The access token of the test and dev branches (build settings); none for prod and
// public_test. Never log or store it.
std::optional<std::string> branch_access_token(Branch b);

// Unicode White_Space removed from both ends of UTF-8 text; white space inside stays.
std::string_view trim_white_space(std::string_view text);
// True when the SHA-256 hex of the trimmed password equals the build's developer digest.
bool dev_password_accepted(std::string_view password);

// True for "test" and "dev", the branches that developer mode gates.
bool needs_dev_mode(Branch b);

}  // namespace vl

namespace vl::json {
// A branch is its name, or {"<name>": null}; any other name is refused with a message naming
// it and the four accepted names.
template <>
struct Codec<vl::Branch> {
  static bool decode(const Value& v, vl::Branch& out, Ctx& ctx);
  static Json encode(vl::Branch b) { return std::string(vl::branch_name(b)); }
};
}  // namespace vl::json
