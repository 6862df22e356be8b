// Text helpers of the chat module: backend bytes made into text for the page, and backend text
// made safe for a log line.
//
// Thread safety: pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vl::chat {

// The log target of the chat module.
inline constexpr const char* kChatLog = "vantorel_launcher_lib::chat";

// Bytes as UTF-8 text: each ill-formed sequence (a maximal subpart, as Unicode recommends)
// becomes one U+FFFD; well-formed text is unchanged.
std::string lossy_utf8(std::string_view bytes);

// Text as it may go into a log line: control characters written as escapes (\n, \t, \u001b),
// so a backend cannot forge log lines, and cut after max_bytes (on a character boundary) with
// "..." appended.
std::string log_excerpt(std::string_view text, std::size_t max_bytes = 300);

}  // namespace vl::chat
