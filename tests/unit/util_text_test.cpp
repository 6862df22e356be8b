/*
 * Checks ASCII case folding, prefix matching, lowercase hex and size formatting against fixed
 * expected results, mostly through tables whose failures print the input.
 */
#include "util/size_text.h"
#include "util/text.h"

#include <gtest/gtest.h>

TEST(AsciiText, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // Bytes outside A-Z/a-z stay as they are, whatever the locale: a header name or a digest
  // never matches through a locale's idea of case.
  for (const Case& c : {Case{"Content-Type", "content-type", true}, Case{"HTTPS", "https", true},
                        Case{"ABCDEF0123", "abcdef0123", true}, Case{"\xc4", "\xe4", false}, Case{"[", "{", false},
                        Case{"a", "ab", false}, Case{"", "", true}}) {
    EXPECT_EQ(vl::ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(vl::ascii_lower("HTTPS://Host.Example/\xc4PATH"), "https://host.example/\xc4path");
  EXPECT_TRUE(vl::ascii_istarts_with("HTTPS://host", "https://"));
  // The text has 4 characters and the prefix 8, so it cannot match although all of it agrees.
  EXPECT_FALSE(vl::ascii_istarts_with("http", "https://"));
  // The first two bytes need their leading zeros kept; the last two have the high bit set and must
  // not be sign-extended.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(vl::hex_lower(bytes, sizeof bytes), "000fa5ff");
}

// Rounding to nearest would fail here: 1535 / 1024 is about 1.499 and must give 1.4, and one byte
// under 1 MiB must stay 1023.9 KiB.
TEST(HumanSize, ExactBelowAKibibyteThenOneDecimalRoundedDown) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},
               {1, "1 byte"},
               {1023, "1023 bytes"},
               {1024, "1.0 KiB"},
               {1535, "1.4 KiB"},
               {1536, "1.5 KiB"},
               {(1ull << 20) - 1, "1023.9 KiB"},
               {(1ull << 30) + (1ull << 29), "1.5 GiB"},
               {(2ull << 30), "2.0 GiB"},
               {~0ull, "15.9 EiB"}};
  for (const auto& c : cases) EXPECT_EQ(vl::human_size(c.bytes), c.text) << c.bytes;
}
