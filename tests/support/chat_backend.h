// The chat API of the dev backend: private messages between players known by their bearer
// tokens, answered on a DevBackend's routes.
//
//   POST "/api/chat/send"           {client_id, recipient_id, text} -> the ack; a client_id the
//                                   sender used before answers the stored message, duplicate true
//   GET  "/api/chat/history"        peer_id, optional before -> the newest page_size messages with
//                                   that peer older than before, oldest first
//   GET  "/api/chat/conversations"  one conversation per peer with its newest message
//   GET  "/api/chat/social"         the friends set for the player
//   POST "/api/chat/ack"            {peer_id, up_to_message_id} -> the unread cursor
//   GET  "/api/chat/receive"        cursor -> the messages to the player after cursor; when there
//                                   are none the request is held until one is posted (or the
//                                   hold time passes: an empty batch with the same cursor)
//
// A request without a known "Authorization: Bearer <token>" is refused with 401 and a rejection
// envelope; a player on test or dev also needs that branch's X-Vantorel-Branch-Token. Other
// refusals (an envelope, an empty body, garbage) are scripted on the DevBackend itself with
// script()/script_once(), which win over these routes.
//
// Thread-safety: every member may be called from any thread while the server runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dev_backend.h"

namespace vl::test {

inline constexpr const char* kChatSendPath = "/api/chat/send";
inline constexpr const char* kChatHistoryPath = "/api/chat/history";
inline constexpr const char* kChatConversationsPath = "/api/chat/conversations";
inline constexpr const char* kChatSocialPath = "/api/chat/social";
inline constexpr const char* kChatAckPath = "/api/chat/ack";
inline constexpr const char* kChatReceivePath = "/api/chat/receive";

// A refusal as the backend words it: {"detail":{"code":..,"message":..}}.
Reply chat_refusal(int status, const std::string& code, const std::string& message);

class ChatBackend {
 public:
  // Adds the chat routes to api. Destroy the ChatBackend before the DevBackend: that releases
  // every held receive.
  explicit ChatBackend(DevBackend& api);
  ~ChatBackend();
  ChatBackend(const ChatBackend&) = delete;
  ChatBackend& operator=(const ChatBackend&) = delete;

  // Asks lookup for the player of a token that add_player did not name (a prod player).
  void set_token_lookup(std::function<std::optional<std::int64_t>(const std::string& token)> lookup);
  // Accepts token as the given player of the given branch ("prod", "test", ...).
  void add_player(const std::string& token, std::int64_t player_id, const std::string& branch = "prod");
  void set_friends(std::int64_t player_id, nlohmann::json friends);
  void set_chat_banned(std::int64_t player_id, bool banned);
  // How long a receive with nothing to answer is held (default 25 s).
  void set_hold(std::chrono::milliseconds hold);
  // The id the next stored message gets (ids only grow; default: one more than the last, from 1).
  void set_next_id(std::int64_t id);
  // How many messages a history page holds (default 50).
  void set_page_size(std::size_t n);
  // Messages stored from now on carry the time they were stored at, instead of the fixed
  // "2026-12-16T12:00:00Z" that tests compare answers with.
  void stamp_real_time();

  // Stores a message as if `from` had sent it and wakes the receives it concerns; its id.
  std::int64_t post(std::int64_t from, std::int64_t to, const std::string& text, const std::string& branch = "prod");
  // Every stored message as its JSON record, in id order.
  std::vector<nlohmann::json> messages() const;

  // Receives being held right now, and a wait until at least n are (false on time-out).
  std::size_t held() const;
  bool wait_held(std::size_t n, std::chrono::milliseconds timeout) const;
  // When the last receive was answered with messages (steady clock).
  std::optional<std::chrono::steady_clock::time_point> last_delivery() const;

  // Ends every held receive with an empty batch now.
  void release_held();
  // From now on no receive is held: call before stopping the DevBackend, whose stop waits for
  // the answers in progress. The destructor does it too.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vl::test
