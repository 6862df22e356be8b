#include "chat/text.h"

#include <fmt/format.h>

namespace vl::chat {

namespace {

// The length of the well-formed sequence at the start of s, or, when it is ill-formed, the
// negated length of its maximal subpart (at least one byte).
long sequence_at(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  std::size_t i = 1;
  for (; i < len && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) break;
  }
  return i == len ? static_cast<long>(len) : -static_cast<long>(i);
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const long n = sequence_at(bytes);
    if (n < 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(static_cast<std::size_t>(-n));
    } else {
      out.append(bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  return out;
}

std::string log_excerpt(std::string_view text, std::size_t max_bytes) {
  const std::string valid = lossy_utf8(text);
  std::string out;
  std::string_view rest = valid;
  while (!rest.empty()) {
    const auto n = static_cast<std::size_t>(sequence_at(rest));
    if (out.size() + n > max_bytes) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(rest[0]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04x}", c);
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0) {
      // C1 control characters (U+0080..U+009F) steer some terminals as well.
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(rest[1]));
    } else {
      out.append(rest.substr(0, n));
    }
    rest.remove_prefix(n);
  }
  return out;
}

}  // namespace vl::chat
