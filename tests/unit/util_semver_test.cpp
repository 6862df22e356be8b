/*
 * Checks parsing, ordering and printing of semantic versions. Most comparisons go through v, which
 * parses both sides first, so a parse failure is reported along with the text that caused it. The
 * refusal table calls parse_semver directly, because there the failure is the expected result.
 */
#include <gtest/gtest.h>

#include "util/semver.h"

using vl::parse_semver;
using vl::SemVer;

namespace {
// Uses EXPECT because ASSERT only works in functions returning void. After a failure it returns a
// default SemVer so the test can carry on.
SemVer v(const char* text) {
  auto r = parse_semver(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : SemVer{};
}
}  // namespace

TEST(SemVer, PrecedenceFollowsTheSemverRules) {
  // Each version ranks strictly below the next one.
  const char* chain[] = {"0.5.11",      "0.5.12-alpha",  "0.5.12-alpha.1", "0.5.12-alpha.beta",
                         "0.5.12-beta", "0.5.12-beta.2", "0.5.12-beta.11", "0.5.12-rc.1",
                         "0.5.12",      "0.5.13",        "0.6.0",          "0.10.0",
                         "1.0.0-0",     "1.0.0-9",       "1.0.0-10",       "1.0.0-A",
                         "1.0.0-a",     "1.0.0",         "2.0.0",          "10.0.0"};
  // Neighbours are compared in both directions. The chain includes beta.2 before beta.11, which
  // text order would reverse, and 1.0.0-10 before 1.0.0-A, as numeric identifiers rank below
  // alphanumeric ones.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(v(chain[i + 1]), v(chain[i])) << chain[i + 1] << " > " << chain[i];
  }
  // Numeric identifiers of any length compare by value, without overflow.
  EXPECT_LT(v("1.0.0-99999999999999999999998"), v("1.0.0-99999999999999999999999"));
  // The right side is one digit longer; compared as text, its leading 1 would sort first.
  EXPECT_LT(v("1.0.0-99999999999999999999999"), v("1.0.0-100000000000000000000000"));
}

TEST(SemVer, BuildMetadataIsIgnored) {
  EXPECT_EQ(v("1.2.3+build.5"), v("1.2.3"));
  EXPECT_EQ(v("1.2.3+a"), v("1.2.3+b"));
  EXPECT_EQ(v("1.2.3-rc.1+x"), v("1.2.3-rc.1"));
  // The pre-release part alone decides here; the metadata would point the other way.
  EXPECT_LT(v("1.2.3-rc.1+zzz"), v("1.2.3+aaa"));
  // Printing keeps the metadata, so two versions that compare equal can print differently.
  EXPECT_EQ(v("1.2.3-rc.1+exp.sha.5114f85").to_string(), "1.2.3-rc.1+exp.sha.5114f85");
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // 18446744073709551616 is one more than 64 bits can hold, so a major number has a limit that
  // pre-release numbers do not.
  for (const char* bad : {"",
                          "1",
                          "1.2",
                          "1.2.3.4",
                          "v1.2.3",
                          "01.2.3",
                          "1.02.3",
                          "1.2.03",
                          "1.2.3-",
                          "1.2.3+",
                          "1.2.3-01",
                          "1.2.3-a..b",
                          "1.2.3-a_b",
                          "1.2.3+a..b",
                          "1.2.-3",
                          " 1.2.3",
                          "1.2.3 ",
                          "1.2.x",
                          "18446744073709551616.0.0",
                          "1.2.3-rc.1+b+c"}) {
    auto r = parse_semver(bad);
    EXPECT_FALSE(r.ok()) << '"' << bad << '"';
    if (!r.ok()) {
      EXPECT_NE(r.error().find("invalid version"), std::string::npos) << r.error();
    }
  }
  // A leading zero is fine in 0a, which is not purely numeric, and in build metadata such as 001.
  for (const char* good :
       {"0.0.0", "18446744073709551615.0.0", "1.2.3-0a", "1.2.3-x-y.z--", "1.2.3+001", "1.2.3-alpha+beta-1"}) {
    EXPECT_TRUE(parse_semver(good).ok()) << good;
  }
}
