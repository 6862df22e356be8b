// Small helpers many modules share: SHA-256 text, RFC 3339 time text, the UI language of the
// system and the two base addresses of the maker's backend. None of them fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// Lowercase hexadecimal SHA-256 of bytes (64 characters).
std::string sha256_hex(std::string_view bytes);
// Bytes as lowercase hexadecimal text, two digits each, high digit first.
std::string hex_lower(const unsigned char* bytes, std::size_t count);

// The current UTC time as RFC 3339 text; "1970-01-01T00:00:00Z" when it cannot be written.
std::string now_rfc3339();
// A point in time as RFC 3339 text (fraction only when not zero, trailing zeros dropped);
// none outside the years 0000 to 9999.
std::optional<std::string> time_to_rfc3339(std::chrono::system_clock::time_point t);
std::optional<std::string> rfc3339_from_parts(std::int64_t unix_seconds, std::uint32_t nanos);
// Unix seconds as RFC 3339 text without a fraction; none outside 0000-01-01 to 9999-12-31.
std::optional<std::string> unix_to_rfc3339(std::int64_t seconds);

// The first preferred UI language of the user up to its first separator; "en" when none.
std::string system_language();
// The same rule applied to locale environment values, in order of preference.
std::string language_from_locale_values(const char* language, const char* lc_all, const char* lc_messages,
                                        const char* lang);

// Backend base addresses: the environment variable when set and valid UTF-8 (unchanged, even
// when empty), else "https://" + the download host of the build.
std::string news_api_base();
std::string launcher_api_base();
std::string default_api_base();

}  // namespace vl
