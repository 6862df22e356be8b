// One exchange with the chat API and what its answer means: a success body decoded as the
// record the request expects, or a refusal turned into the text the page shows.
//
// Every request gets a client of its own with one total time limit of 35 s (connecting, sending
// and reading the whole answer) and follows redirects without ever stepping down from https.
// Answers are read with a cap: 8 MiB of a success, the first 64 KiB of a refusal.
//
// Thread safety: every function may be called from any thread; a request blocks its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http.h"
#include "util/result.h"

namespace vl::chat {

inline constexpr std::chrono::milliseconds kChatTimeout{35'000};
inline constexpr std::uint64_t kMaxAnswerBytes = 8u << 20;
inline constexpr std::size_t kMaxRefusalBytes = 64u << 10;
inline constexpr const char* kDecodeError = "error decoding response body";

// The status and body of an answer as far as the launcher reads it.
struct ChatAnswer {
  long status = 0;
  std::string body;  // a refusal's body is at most kMaxRefusalBytes; an unreadable one is empty
};

// A request with the chat client's settings: the 35 s total limit and the redirect policy.
net::Request chat_http_client();

// Why an exchange brought no usable answer: the HTTP client's text, and whether a success body
// was there but passed the cap.
struct ExchangeError {
  std::string text;
  bool over_cap = false;
};

// Sends the request once and reads its answer. Fails with the HTTP client's text when nothing
// usable came back (no connection, time-out, a success body that broke off or passed the cap).
Result<ChatAnswer, ExchangeError> exchange(const net::Request& request);

// The text of a refusal: "<code>: <message>" from the backend's rejection envelope ("error"
// for a missing code, nothing for a missing message), else "chat http <status>: <body>" with
// the body made UTF-8 (one U+FFFD per ill-formed sequence).
std::string chat_http(const ChatAnswer& answer);

// A 2xx answer decoded by parse, else the refusal text. Any decode failure reads
// "error decoding response body"; the reader's reason is not shown.
template <class M>
Result<M> read_chat_answer(const ChatAnswer& answer, Result<M> (*parse)(std::string_view)) {
  if (answer.status < 200 || answer.status > 299) return fail(chat_http(answer));
  auto decoded = parse(answer.body);
  if (!decoded) return fail(std::string(kDecodeError));
  return decoded;
}

}  // namespace vl::chat
