// Branch names, the effective-branch rule, the access tokens and the developer-password check.
#include <gtest/gtest.h>

#include "build_config.h"
#include "settings/branch.h"
#include "settings/settings.h"
#include "util/sha256.h"

using namespace vl;

// Takes the four branches through name, parsing and JSON, which must agree. Parsing is exact:
// other letter case, surrounding white space or a hyphen gives no branch instead of a default one.
TEST(Branch, NamesAndParsing) {
  const std::pair<Branch, const char*> all[] = {
      {Branch::Prod, "prod"}, {Branch::PublicTest, "public_test"}, {Branch::Test, "test"}, {Branch::Dev, "dev"}};
  for (auto [b, name] : all) {
    EXPECT_EQ(branch_name(b), name);
    EXPECT_EQ(parse_branch(name), b);
    EXPECT_EQ(json::write_compact(json::encode(b)), std::string("\"") + name + "\"");
  }
  // The order of the enumerators is part of the contract, so reordering them is not a harmless
  // change.
  EXPECT_LT(Branch::Prod, Branch::PublicTest);
  EXPECT_LT(Branch::Test, Branch::Dev);
  for (const char* bad : {"Prod", " prod", "prod ", "", "PROD", "public-test", "staging", "dev\n"}) {
    EXPECT_EQ(parse_branch(bad), std::nullopt) << bad;
  }
}

// Covers the four branches with the flag off and on. While locked, Test and Dev fall back to Prod,
// but PublicTest needs no unlocking.
TEST(Branch, EffectiveBranchNeedsDevModeForTestAndDev) {
  struct Case {
    Branch stored;
    bool unlocked;
    Branch effective;
  } cases[] = {
      {Branch::Prod, false, Branch::Prod}, {Branch::PublicTest, false, Branch::PublicTest},
      {Branch::Test, false, Branch::Prod}, {Branch::Dev, false, Branch::Prod},
      {Branch::Prod, true, Branch::Prod},  {Branch::PublicTest, true, Branch::PublicTest},
      {Branch::Test, true, Branch::Test},  {Branch::Dev, true, Branch::Dev},
  };
  for (const auto& c : cases) {
    settings::LauncherSettings s;
    s.branch = c.stored;
    s.dev_mode_unlocked = c.unlocked;
    EXPECT_EQ(effective_branch(s), c.effective) << branch_name(c.stored) << " unlocked=" << c.unlocked;
    // The fallback is worked out on reading and must not be written back, so the stored choice
    // applies again once the mode is unlocked.
    EXPECT_EQ(s.branch, c.stored);
  }
}

TEST(Branch, AccessTokensComeFromTheBuild) {
  EXPECT_EQ(branch_access_token(Branch::Prod), std::nullopt);
  EXPECT_EQ(branch_access_token(Branch::PublicTest), std::nullopt);
  EXPECT_EQ(branch_access_token(Branch::Test), std::string(build::kBranchTokenTest));
  EXPECT_EQ(branch_access_token(Branch::Dev), std::string(build::kBranchTokenDev));
  // A build that gives both branches the same token fails here.
  EXPECT_NE(branch_access_token(Branch::Test), branch_access_token(Branch::Dev));
}

// Trimming goes by whole UTF-8 characters and touches only the two ends: the ideographic space
// between a and b stays, while the ones outside go, together with the ASCII spaces beside them.
TEST(Branch, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  secret \n", "secret"},
      {"\t\v\f\r secret", "secret"},
      {"sec ret", "sec ret"},
      {"\xC2\x85\xC2\xA0secret\xE1\x9A\x80", "secret"},  // U+0085 U+00A0 U+1680
      {"\xE2\x80\x80\xE2\x80\x8A"
       "secret"
       "\xE2\x80\xA8\xE2\x80\xA9",
       "secret"},                                                // U+2000 U+200A U+2028 U+2029
      {"\xE2\x80\xAFsecret\xE2\x81\x9F\xE3\x80\x80", "secret"},  // U+202F U+205F U+3000
      {"\xE2\x80\x8B"
       "secret",
       "\xE2\x80\x8B"
       "secret"},  // U+200B ZERO WIDTH SPACE is not White_Space
      {"\xC2\xA0", ""},
      {"", ""},
      {"\xE3\x80\x80 a \xE3\x80\x80 b \xE3\x80\x80", "a \xE3\x80\x80 b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Branch, DeveloperPasswordCheck) {
  // The rows below fit one password only, so a build with another hash skips the test instead of
  // failing it.
  if (sha256_hex("vantorel-dev") != build::kDevPasswordSha256) GTEST_SKIP() << "built with another password";
  for (const char* ok : {"vantorel-dev", "  vantorel-dev \n", "\xE3\x80\x80vantorel-dev\t"}) {
    EXPECT_TRUE(dev_password_accepted(ok)) << ok;
  }
  // White space inside the text counts, and so does a zero width space at its end, because the
  // trimming does not remove it.
  for (const char* bad : {"vantorel -dev", "Vantorel-dev", "", "vantorel-dev\xE2\x80\x8B", "vantorel-de"}) {
    EXPECT_FALSE(dev_password_accepted(bad)) << bad;
  }
}
