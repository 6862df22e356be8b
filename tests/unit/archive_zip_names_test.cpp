/*
 * Tests how names stored in a zip archive become text and then path parts. The first test decodes
 * each byte from 0x20 up and compares the result with iconv, then checks a few fixed strings. The
 * second runs a table of names through the resolver, which gives either a list of parts or one
 * exact error text. The last checks the quoting that the table's own failure messages use.
 */
#include "archive/zip_names.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

using namespace vl::archive;

namespace {

// The C library's own CP437 table, as a second opinion on ours.
std::string iconv_cp437(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  // Failure to open and failure to convert both give an empty string, which the test below takes
  // as a reason to skip.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  // dst_left is the unused room: one byte in gives a buffer of 8, "é" takes 2 and leaves 6, so 2
  // bytes stay.
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

TEST(ZipNames, Cp437MatchesTheSystemTable) {
  // The counter is an int because a one-byte type could not reach 0x100 and the loop would not
  // end.
  for (int b = 0x20; b < 0x100; ++b) {
    const std::string in(1, static_cast<char>(b));
    const std::string want = iconv_cp437(in);
    // The skip leaves the whole test, so the fixed strings after the loop are not checked either.
    if (want.empty()) GTEST_SKIP() << "the C library has no CP437 converter";
    EXPECT_EQ(zipname::cp437_to_utf8(in), want) << "byte 0x" << std::hex << b;
  }
  EXPECT_EQ(zipname::cp437_to_utf8("Caf\x82/\x94l.txt"), "Café/öl.txt");
  EXPECT_EQ(zipname::cp437_to_utf8("\xe1\xff"), "ß\u00a0");
}

TEST(ZipNames, ResolveTable) {
  using Parts = std::vector<std::string>;
  struct Case {
    std::string name;
    bool ok;
    Parts parts;
    std::string error;
  } cases[] = {
      {"a.txt", true, {"a.txt"}, ""},
      {"Data/Maps/a.pak", true, {"Data", "Maps", "a.pak"}, ""},
      {"Data\\Maps\\a.pak", true, {"Data", "Maps", "a.pak"}, ""},
      {"a//b/./c", true, {"a", "b", "c"}, ""},
      {"a/b/../c", true, {"a", "c"}, ""},
      {"dir/", true, {"dir"}, ""},
      {"./", true, {}, ""},
      {"a/..", true, {}, ""},
      {"...", true, {"..."}, ""},
      {"a:b", false, {}, "drive or root in the name not allowed"},
      {"dir/C:x", true, {"dir", "C:x"}, ""},
      {"../evil.txt", false, {}, "path escapes the target folder"},
      {"..\\evil.txt", false, {}, "path escapes the target folder"},
      {"a/../../evil.txt", false, {}, "path escapes the target folder"},
      {"a/b/../../../x", false, {}, "path escapes the target folder"},
      {"/abs", false, {}, "absolute path not allowed"},
      {"\\abs", false, {}, "absolute path not allowed"},
      {"\\\\server\\share\\x", false, {}, "absolute path not allowed"},
      {"C:\\x", false, {}, "drive or root in the name not allowed"},
      {"C:x", false, {}, "drive or root in the name not allowed"},
      {"c:/x", false, {}, "drive or root in the name not allowed"},
      {std::string("a\0b", 3), false, {}, "name contains a NUL character"},
      {"", false, {}, "empty name"},
  };
  for (const auto& c : cases) {
    auto r = zipname::resolve(c.name);
    // This must stop the test on a mismatch, because the branches below read the value or the
    // error that c.ok promises.
    ASSERT_EQ(r.ok(), c.ok) << zipname::quoted(c.name);
    if (c.ok) {
      EXPECT_EQ(*r, c.parts) << zipname::quoted(c.name);
    } else {
      EXPECT_EQ(r.error(), c.error) << zipname::quoted(c.name);
    }
  }
}

TEST(ZipNames, QuotedShowsControlCharacters) {
  EXPECT_EQ(zipname::quoted("a.txt"), "'a.txt'");
  // The length is given because a string made from the bare literal would end at the NUL.
  EXPECT_EQ(zipname::quoted(std::string("a\0b\n", 4)), "'a\\x00b\\x0a'");
}
