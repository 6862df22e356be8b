// ASCII text helpers for protocol text (schemes, header names, hexadecimal digests): they
// change or compare only the letters A-Z and a-z, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

// Bytes as lowercase hexadecimal text, two digits each, high digit first.
std::string hex_lower(const unsigned char* bytes, std::size_t count);

// The text with A-Z turned into a-z.
std::string ascii_lower(std::string_view text);

// Equal when A-Z and a-z are taken as the same letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// Starts with prefix when A-Z and a-z are taken as the same letters.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

// Without the spaces and tabs around it and the line end after it: a header line or value as
// HTTP sends it.
std::string_view trim_header_space(std::string_view text);

}  // namespace vl
