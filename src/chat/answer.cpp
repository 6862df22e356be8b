/*
 * Sends one chat request, keeps its status and body, and words a refusal for the page. A caller
 * starts from chat_http_client(), fills in the request and passes it to exchange(), which learns
 * the status from the head and so can cap a refusal earlier than a success. chat_http() then reads
 * the refusal's body through two small JSON records and falls back to the raw text.
 */
#include "chat/answer.h"

#include <fmt/format.h>

#include <optional>

#include "chat/text.h"
#include "util/json_record.h"

namespace vl::chat {

namespace {

// The body with which the backend refuses a request: {"detail": {"code": .., "message": ..}}.
// In the array form the fields have no defaults: exactly one element for the envelope and
// exactly two for its detail.
struct RejectionBody {
  std::optional<std::string> code;
  std::optional<std::string> message;
  static const json::Record<RejectionBody>& layout();
};

struct RejectionEnvelope {
  std::optional<RejectionBody> detail;
  static const json::Record<RejectionEnvelope>& layout();
};

// Checks the length of arrays only, then leaves the decoding to M's layout. With elements = 2,
// ["full","try later"] passes and ["full"] fails with "invalid length 1, expected 2 elements"; an
// object goes straight to the layout.
template <class M>
bool decode_exact(const json::Value& v, M& out, json::Ctx& ctx, std::size_t elements) {
  if (v.kind == json::Value::Kind::Array && v.items.size() != elements) {
    return ctx.error(fmt::format("invalid length {}, expected {} elements", v.items.size(), elements), v.end);
  }
  return M::layout().decode(v, out, ctx);
}

}  // namespace
}  // namespace vl::chat

namespace vl::json {
template <>
struct Codec<vl::chat::RejectionBody> {
  static bool decode(const Value& v, vl::chat::RejectionBody& out, Ctx& ctx) {
    return vl::chat::decode_exact(v, out, ctx, 2);
  }
  static Json encode(const vl::chat::RejectionBody&) { return nullptr; }
};
template <>
struct Codec<vl::chat::RejectionEnvelope> {
  static bool decode(const Value& v, vl::chat::RejectionEnvelope& out, Ctx& ctx) {
    return vl::chat::decode_exact(v, out, ctx, 1);
  }
  static Json encode(const vl::chat::RejectionEnvelope&) { return nullptr; }
};
}  // namespace vl::json

namespace vl::chat {

namespace {
// Defined after the Codec specialisations, because an explicit specialisation has to be declared
// before anything instantiates the template for its type.
const json::Record<RejectionBody>& RejectionBody::layout() {
  static const json::Record<RejectionBody> r("RejectionBody", {
                                                                  json::field("code", &RejectionBody::code),
                                                                  json::field("message", &RejectionBody::message),
                                                              });
  return r;
}

const json::Record<RejectionEnvelope>& RejectionEnvelope::layout() {
  static const json::Record<RejectionEnvelope> r("RejectionEnvelope",
                                                 {json::field("detail", &RejectionEnvelope::detail)});
  return r;
}
}  // namespace

net::Request chat_http_client() {
  net::Request req;
  req.total_timeout = kChatTimeout;
  req.redirect_policy = net::RedirectPolicy::NoDowngrade;
  req.max_body_bytes = kMaxAnswerBytes;
  return req;
}

Result<ChatAnswer, ExchangeError> exchange(const net::Request& request) {
  std::optional<long> status;
  std::string body;
  bool capped = false;
  // Until the head has been seen, status is empty and the sink below treats a chunk as part of a
  // success.
  auto on_head = [&](const net::Response& head) {
    status = head.status;
    return true;
  };
  auto sink = [&](std::string_view chunk) {
    const bool refusal = status && (*status < 200 || *status > 299);
    // With 60 KiB held, a 10 KiB chunk adds its first 4 KiB and ends the reading at 64 KiB.
    if (refusal && body.size() + chunk.size() > kMaxRefusalBytes) {
      // The start of a refusal says what went wrong; the rest is not worth the wait.
      body.append(chunk.substr(0, kMaxRefusalBytes - body.size()));
      capped = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto fetched = net::fetch_to(request, sink, on_head);
  if (!fetched) {
    // The status outranks the failed read: a refusal is still reported as an answer. A body
    // stopped by the sink keeps its 64 KiB, while one that broke off is emptied, so that half an
    // envelope is not shown.
    if (status && (*status < 200 || *status > 299)) {
      // A refusal whose body cannot be read counts as one with an empty body.
      if (!capped) body.clear();
      return ChatAnswer{*status, std::move(body)};
    }
    return fail(ExchangeError{fetched.error().message, fetched.error().kind == net::ErrorKind::TooLarge});
  }
  return ChatAnswer{fetched->status, std::move(body)};
}

std::string chat_http(const ChatAnswer& answer) {
  const std::string text = lossy_utf8(answer.body);
  auto envelope = json::decode<RejectionEnvelope>(text);
  // An envelope without a detail is treated like a body that is no envelope at all, so {} with
  // status 502 reads "chat http 502: {}".
  if (envelope && envelope->detail) {
    return fmt::format("{}: {}", envelope->detail->code.value_or("error"), envelope->detail->message.value_or(""));
  }
  return fmt::format("chat http {}: {}", answer.status, text);
}

}  // namespace vl::chat
