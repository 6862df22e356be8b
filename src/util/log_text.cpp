/*
 * Makes outside text fit for a log line by cutting it to a number of characters first and escaping
 * its control characters second. In that order no escape is split, but the result can outgrow the
 * limit: 200 line feeds become 800 characters.
 */
#include "util/log_text.h"

#include <fmt/format.h>

namespace vl {

std::string log_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // A C1 control in UTF-8: written as its code point.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A character takes at most four bytes, even in malformed text. For "aéb" and a limit of 2 the
// answer is 3: one byte for a, two for é.
std::size_t log_cut_end(std::string_view text, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < max_chars; ++chars) {
    ++end;
    // Up to three continuation bytes belong to the character before them.
    for (int k = 0; k < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80; ++k) ++end;
  }
  return end;
}

std::string log_cut_marker(std::string_view text, std::size_t end) {
  return end < text.size() ? fmt::format("... ({} bytes)", text.size()) : std::string();
}

std::string log_cut(std::string_view text, std::size_t max_chars) {
  const std::size_t end = log_cut_end(text, max_chars);
  return log_escaped(text.substr(0, end)) + log_cut_marker(text, end);
}

}  // namespace vl
