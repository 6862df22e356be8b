/*
 * Turns the raw name bytes of an archive entry into UTF-8, into path components, or into text fit
 * for an error message. The three functions are independent and share no changing state; the
 * decoder alone uses the table and the UTF-8 encoder below. Path resolution first refuses names by
 * how they begin or by a NUL, then walks the components with a stack, so no file system access is
 * involved.
 */
#include "archive/zip_names.h"

#include <array>
#include <cstdint>

namespace vl::archive::zipname {
namespace {

// Code points of the bytes 0x80..0xFF of code page 437.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Three bytes are enough because every table value lies below 0x10000 and none is a surrogate. For
// 0x00E9 the middle branch gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string cp437_to_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    // Plain char may be signed; without the cast a high byte would turn negative and miss the
    // table.
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp437High[b - 0x80]});
  }
  return out;
}

Result<std::vector<std::string>> resolve(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail("name contains a NUL character");
  if (name.empty()) return fail("empty name");
  if (is_separator(name[0])) return fail("absolute path not allowed");
  if (name.size() >= 2 && name[1] == ':' && is_drive_letter(name[0])) {
    return fail("drive or root in the name not allowed");
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With <=, a trailing separator yields one last empty part, which is dropped: "a/" gives just
  // "a".
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      // Checked at each step, not on the final result: "a/../../b" fails at the second "..", when
      // the stack is already empty.
      if (parts.empty()) return fail("path escapes the target folder");
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string quoted(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

}  // namespace vl::archive::zipname
