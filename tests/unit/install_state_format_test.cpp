// The install-state record as stored, the per-branch locations, and path text.
#include <gtest/gtest.h>

#include "install/paths.h"
#include "install/state.h"
#include "settings/data_dir.h"

using namespace vl;
using install::FileEntry;
using install::InstalledState;

namespace {
// Only the file list varies between records. No list and an empty list are different values here:
// the first is stored as null, the second as [].
InstalledState sample(std::optional<std::vector<FileEntry>> files) {
  return InstalledState{"1.2.0", "windows-x64", "/data/Vantorel/Game", "2025-01-02T03:04:05Z", std::move(files)};
}
}  // namespace

TEST(InstallStateFormat, PrettyLayoutWithNullEmptyAndListedFiles) {
  // The whole text is compared, so the key order, the two-space indent and the missing newline at
  // the end are all part of the stored format.
  EXPECT_EQ(install::serialize_state(sample(std::nullopt)),
            "{\n"
            "  \"installed_version\": \"1.2.0\",\n"
            "  \"installed_platform\": \"windows-x64\",\n"
            "  \"installed_path\": \"/data/Vantorel/Game\",\n"
            "  \"last_check_utc\": \"2025-01-02T03:04:05Z\",\n"
            "  \"file_manifest\": null\n"
            "}");
  EXPECT_NE(install::serialize_state(sample(std::vector<FileEntry>{})).find("\"file_manifest\": []\n}"),
            std::string::npos);
  // The size is 2^64 - 1, the largest value of the unsigned 64-bit type. It has to be written as
  // an integer: a double would round it up to 18446744073709551616, which the reader refuses.
  EXPECT_NE(install::serialize_state(sample(std::vector<FileEntry>{{"Data/Maps/a.pak", 18446744073709551615ull}}))
                .find("  \"file_manifest\": [\n"
                      "    {\n"
                      "      \"path\": \"Data/Maps/a.pak\",\n"
                      "      \"size_bytes\": 18446744073709551615\n"
                      "    }\n"
                      "  ]\n"
                      "}"),
            std::string::npos);
}

// Unknown keys are ignored and the keys of an entry may come in either order, but a repeated known
// key, a missing string, a byte order mark or text after the closing brace fails the whole record.
// Sizes must be whole numbers from 0 to 2^64 - 1, so -1, 1.5 and 2^64 are refused.
TEST(InstallStateFormat, ReadingRules) {
  // The required members without their braces, so that a case can append further members before
  // closing the object.
  const std::string four =
      R"("installed_version":"1.2.0","installed_platform":"windows-x64","installed_path":"/g","last_check_utc":"t")";
  struct Case {
    std::string text;
    bool ok;
    std::optional<std::size_t> files;  // number of entries when ok and a list is present
  } cases[] = {
      {"{" + four + "}", true, std::nullopt},
      {"{" + four + R"(,"file_manifest":null})", true, std::nullopt},
      {"{" + four + R"(,"file_manifest":[]})", true, 0},
      {"{" + four + R"(,"file_manifest":[{"size_bytes":3,"path":"a"}],"extra":{"x":[1]}})", true, 1},
      {" \r\n\t{" + four + "} \n", true, std::nullopt},
      {R"({"installed_version":"1","installed_platform":"p","installed_path":"/g"})", false, {}},  // no last_check_utc
      {"{" + four + "} x", false, {}},
      {"{" + four + R"(,"installed_version":"2"})", false, {}},
      {"{" + four + R"(,"file_manifest":[{"path":"a","size_bytes":-1}]})", false, {}},
      {"{" + four + R"(,"file_manifest":[{"path":"a","size_bytes":18446744073709551616}]})", false, {}},
      {"{" + four + R"(,"file_manifest":[{"path":"a","size_bytes":1.5}]})", false, {}},
      {"{" + four + R"(,"file_manifest":{}})", false, {}},
      {R"({"installed_version":1,"installed_platform":"p","installed_path":"/g","last_check_utc":"t"})", false, {}},
      {"\xEF\xBB\xBF{" + four + "}", false, {}},
  };
  for (const auto& c : cases) {
    auto r = install::parse_state(c.text);
    // ASSERT rather than EXPECT, because the lines below read the record or the error, and only
    // one of them exists.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The wording after the prefix is left open except for the position.
      EXPECT_EQ(r.error().text().rfind("invalid state JSON: ", 0), 0u) << r.error().text();
      EXPECT_NE(r.error().text().find(" at line "), std::string::npos) << r.error().text();
      continue;
    }
    EXPECT_EQ(r->installed_version, "1.2.0");
    // An absent file_manifest and a null one both read as no list, while [] reads as a list with 0
    // entries.
    EXPECT_EQ(r->file_manifest.has_value(), c.files.has_value()) << c.text;
    if (c.files) {
      EXPECT_EQ(r->file_manifest->size(), *c.files);
    }
  }
  // A record read without a list is written back with file_manifest null.
  auto absent = install::parse_state("{" + four + "}");
  ASSERT_TRUE(absent.ok());
  EXPECT_NE(install::serialize_state(*absent).find("\"file_manifest\": null"), std::string::npos);
  // Written and read back, a record is unchanged.
  auto round = install::parse_state(install::serialize_state(sample(std::vector<FileEntry>{{"a", 1}, {"b/c", 2}})));
  ASSERT_TRUE(round.ok());
  // Two entries, one of them in a subfolder, so that the order of the list is compared as well as
  // its contents.
  EXPECT_EQ(*round, sample(std::vector<FileEntry>{{"a", 1}, {"b/c", 2}}));
}

TEST(InstallStateFormat, ErrorTexts) {
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's arguments at the comma inside them.
  EXPECT_EQ((install::StateError{install::StateError::Kind::Io, "Permission denied (os error 13)"}.text()),
            "I/O error: Permission denied (os error 13)");
  EXPECT_EQ((install::StateError{install::StateError::Kind::Json, "trailing characters at line 1 column 3"}.text()),
            "invalid state JSON: trailing characters at line 1 column 3");
}

// State files, downloads and logs lie under the launcher's folder, game folders directly under the
// data folder. Prod has no suffix in its state file and game folder, so a suffix there would lose
// track of existing installs, yet its downloads do go into a folder named prod.
TEST(InstallPaths, PerBranchLocations) {
  const auto d = settings::base_data_dir();
  const auto l = settings::launcher_dir();
  EXPECT_EQ(install::state_file_path(Branch::Prod), l / "state.json");
  EXPECT_EQ(install::state_file_path(Branch::PublicTest), l / "state-public_test.json");
  EXPECT_EQ(install::state_file_path(Branch::Test), l / "state-test.json");
  EXPECT_EQ(install::state_file_path(Branch::Dev), l / "state-dev.json");
  EXPECT_EQ(install::game_dir(Branch::Prod), d / "Game");
  EXPECT_EQ(install::game_dir(Branch::PublicTest), d / "Game-public_test");
  EXPECT_EQ(install::game_dir(Branch::Dev), d / "Game-dev");
  EXPECT_EQ(install::download_dir(Branch::Prod), l / "downloads" / "prod");
  EXPECT_EQ(install::download_dir(Branch::Test), l / "downloads" / "test");
  EXPECT_EQ(install::logs_dir(), l / "logs");
}

TEST(InstallPaths, TextOfPathsThatAreNotUtf8) {
  // Valid text passes through byte for byte, here with two-byte characters.
  EXPECT_EQ(install::lossy_utf8("Game/\xC3\xA9t\xC3\xA9"), "Game/\xC3\xA9t\xC3\xA9");
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  // The bad byte becomes U+FFFD, the bytes EF BF BD, and its neighbours stay.
  EXPECT_EQ(install::lossy_utf8("a\xFF"
                                "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(install::lossy_utf8("\xC3"), "\xEF\xBF\xBD");                                  // cut short
  // After ED a valid second byte ends at 9F, so A0 already breaks the sequence. ED, A0 and 80 are
  // then replaced one by one, which gives three marks and not one.
  EXPECT_EQ(install::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(install::lossy_utf8("\xF0\x9F\x8E\xAE"), "\xF0\x9F\x8E\xAE");
  // 80 is a continuation byte with no lead byte before it, so it alone is replaced and the rest of
  // the path is kept.
  EXPECT_EQ(install::path_text(std::filesystem::path("/x/\x80y")), "/x/\xEF\xBF\xBDy");
}
