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
  EXPECT_FALSE(vl::ascii_istarts_with("http", "https://"));
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(vl::hex_lower(bytes, sizeof bytes), "000fa5ff");
}
