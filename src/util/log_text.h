// Text from outside (a language code the page sent, an address built from the environment, a
// name a backend answered) as it may go into a log line: control characters cannot forge or
// break a record, and a huge text cannot make a huge record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

// The text with every C0 control character, DEL and every C1 control (U+0080 to U+009F) written
// as \xNN (\x0a for a line feed); everything else, backslashes included, is copied as it is.
std::string log_escaped(std::string_view text);

// How many characters of an outside text a log line keeps.
inline constexpr std::size_t kLogCutChars = 200;

// The first max_chars characters of the text (cut on a UTF-8 character boundary; a byte that
// starts no character counts as one), escaped as log_escaped does; a longer text is followed by
// "... (N bytes)" with its whole length.
std::string log_cut(std::string_view text, std::size_t max_chars = kLogCutChars);

// Where log_cut cuts: the byte length of the text's first max_chars characters.
std::size_t log_cut_end(std::string_view text, std::size_t max_chars = kLogCutChars);
// What log_cut writes after a cut text: "... (N bytes)"; empty when end covers the whole text.
std::string log_cut_marker(std::string_view text, std::size_t end);

}  // namespace vl
