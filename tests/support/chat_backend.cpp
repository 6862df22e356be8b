/*
 * Answers private-chat requests for tests from memory, as routes on a DevBackend. A request first
 * passes refuse(), which finds the player by bearer token, then one of State's handlers, which
 * reads or changes the shared State and builds the JSON reply. These steps lock mu one after the
 * other, since the mutex is not recursive; store() and unread() expect the caller to hold it. A
 * receive with nothing to deliver sleeps until store(), release_held(), close() or the hold time
 * ends the wait.
 */
#include "chat_backend.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "util/time_text.h"

namespace vl::test {

using nlohmann::json;

Reply chat_refusal(int status, const std::string& code, const std::string& message) {
  return Reply::json({{"detail", {{"code", code}, {"message", message}}}}, status);
}

namespace {

// What every message says it was sent at, unless the backend stamps the real time.
constexpr const char* kFixedTime = "2026-12-16T12:00:00Z";

struct Player {
  std::int64_t id = 0;
  std::string branch;
};

struct Message {
  std::int64_t id = 0;
  std::string client_id;
  std::string branch;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string text;
  std::string created_at;

  json record() const {
    return {{"message_id", id},   {"client_id", client_id}, {"branch", branch},        {"sender_id", from},
            {"recipient_id", to}, {"text", text},           {"created_at", created_at}};
  }
};

// Reads a query parameter as an integer. Missing and malformed parameters both give nullopt, so a
// caller that must tell them apart also asks r.param(), as history() does for before.
std::optional<std::int64_t> int_param(const RecordedRequest& r, const char* name) {
  auto text = r.param(name);
  if (!text) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long v = std::stoll(*text, &used);
    // stoll stops at the first character that is no digit: "12x" gives 12 with used at 2 of 3, and
    // is rejected here. Text without a number and values out of range make it throw instead.
    if (used != text->size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// All fields are guarded by mu. messages is only appended to, with growing ids, so its order is id
// order; history(), conversations() and receive() rely on that.
struct ChatBackend::State {
  mutable std::mutex mu;
  mutable std::condition_variable changed;  // a message was stored, a receive was held or released
  std::map<std::string, Player> players;    // by token
  std::function<std::optional<std::int64_t>(const std::string&)> lookup;  // for tokens not added
  std::map<std::int64_t, json> friends;
  std::map<std::int64_t, bool> banned;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> read_up_to;  // (player, peer)
  std::vector<Message> messages;
  std::chrono::milliseconds hold{25'000};
  std::size_t page_size = 50;
  bool real_time = false;
  std::int64_t next_id = 1;
  std::size_t held = 0;
  // Counts the calls of release_held(), so that a waiting receive can tell a release that came
  // after it began.
  std::uint64_t release_epoch = 0;
  bool closing = false;
  std::optional<std::chrono::steady_clock::time_point> last_delivery;

  // The player of the request, or the refusal.
  std::optional<Reply> refuse(const RecordedRequest& r, Player& out) {
    const auto auth = r.header("authorization").value_or("");
    const std::string prefix = "Bearer ";
    std::lock_guard lock(mu);
    const std::string token = auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string();
    auto it = players.find(token);
    // A token that lookup resolves is kept in players as a prod player, so lookup is not asked for
    // it again. It runs with mu held and must not call back into the ChatBackend, which would lock
    // mu again.
    if (it == players.end() && lookup && !token.empty()) {
      if (auto id = lookup(token)) it = players.emplace(token, Player{*id, "prod"}).first;
    }
    if (it == players.end()) return chat_refusal(401, "unauthorized", "invalid or expired token");
    const auto expected = DevBackend::branch_token(it->second.branch);
    if (!expected.empty() && r.header("x-vantorel-branch-token") != expected) {
      return chat_refusal(401, "branch_token_rejected", "branch token rejected");
    }
    out = it->second;
    return std::nullopt;
  }

  // Gives m its id and time, and keeps it.
  std::int64_t store(Message& m) {
    m.id = next_id++;
    m.created_at = real_time ? now_rfc3339() : kFixedTime;
    messages.push_back(m);
    changed.notify_all();
    return m.id;
  }

  // Counts peer's messages to player above the read cursor: with ids 3, 5 and 8 and a cursor of 5,
  // the answer is 1. Without a cursor the floor is 0, below the first id.
  std::int64_t unread(std::int64_t player, std::int64_t peer) const {
    auto it = read_up_to.find({player, peer});
    const std::int64_t floor = it == read_up_to.end() ? 0 : it->second;
    return std::count_if(messages.begin(), messages.end(),
                         [&](const Message& m) { return m.from == peer && m.to == player && m.id > floor; });
  }

  // Stores a message once per sender and client_id. A repeat gets the first message's id,
  // recipient and time back, and its own text is not stored.
  Reply send(const RecordedRequest& r, const Player& p) {
    const json body = r.json();
    // Each contains() comes before the key is read, because operator[] on a const json object
    // requires the key to exist. A body that is not JSON fails is_object().
    if (!body.is_object() || !body.contains("client_id") || !body["client_id"].is_string() ||
        !body.contains("recipient_id") || !body["recipient_id"].is_number_integer() || !body.contains("text") ||
        !body["text"].is_string()) {
      return chat_refusal(422, "invalid_body", "client_id, recipient_id and text are required");
    }
    // The search and the store share one lock, so two simultaneous sends with the same client_id
    // cannot both be stored.
    std::lock_guard lock(mu);
    const std::string client_id = body["client_id"];
    bool duplicate = true;
    auto it = std::find_if(messages.begin(), messages.end(),
                           [&](const Message& m) { return m.from == p.id && m.client_id == client_id; });
    Message m;
    if (it != messages.end()) {
      m = *it;
    } else {
      duplicate = false;
      m = Message{0, client_id, p.branch, p.id, body["recipient_id"].get<std::int64_t>(), body["text"], {}};
      store(m);
    }
    return Reply::json({{"client_id", m.client_id},
                        {"message_id", m.id},
                        {"branch", m.branch},
                        {"sender_id", m.from},
                        {"recipient_id", m.to},
                        {"created_at", m.created_at},
                        {"duplicate", duplicate}});
  }

  Reply history(const RecordedRequest& r, const Player& p) {
    const auto peer = int_param(r, "peer_id");
    if (!peer) return chat_refusal(422, "invalid_query", "peer_id is required");
    const auto before = int_param(r, "before");
    if (r.param("before") && !before) return chat_refusal(422, "invalid_query", "before must be an integer");
    std::lock_guard lock(mu);
    // The pointers are good only while mu is held, since a push_back to messages may move its
    // elements.
    std::vector<const Message*> older;
    for (const auto& m : messages) {
      const bool between = (m.from == p.id && m.to == *peer) || (m.from == *peer && m.to == p.id);
      if (between && (!before || m.id < *before)) older.push_back(&m);
    }
    const bool has_more = older.size() > page_size;
    // Drops from the front, as the newest are at the back. With page_size 2 and ids 1 to 4 older
    // than before=5, 3 and 4 remain and next_cursor is 3; asking again with before=3 gives 1 and 2
    // and a null cursor.
    if (has_more) older.erase(older.begin(), older.end() - static_cast<std::ptrdiff_t>(page_size));
    json list = json::array();
    for (const auto* m : older) list.push_back(m->record());
    json next = has_more ? json(older.front()->id) : json(nullptr);
    return Reply::json(
        {{"branch", p.branch}, {"peer_id", *peer}, {"messages", list}, {"next_cursor", next}, {"has_more", has_more}});
  }

  // Later messages overwrite earlier ones in newest, so each peer ends up with its highest id. The
  // list is ordered by peer id, not by time.
  Reply conversations(const Player& p) {
    std::lock_guard lock(mu);
    std::map<std::int64_t, const Message*> newest;  // by peer
    for (const auto& m : messages) {
      if (m.from == p.id) newest[m.to] = &m;
      if (m.to == p.id) newest[m.from] = &m;
    }
    json list = json::array();
    for (const auto& [peer, m] : newest) {
      list.push_back({{"branch", p.branch},
                      {"peer_id", peer},
                      {"last_message", m->record()},
                      {"unread_count", unread(p.id, peer)}});
    }
    return Reply::json({{"branch", p.branch}, {"conversations", list}});
  }

  Reply social(const Player& p) {
    std::lock_guard lock(mu);
    auto f = friends.find(p.id);
    return Reply::json({{"branch", p.branch},
                        {"player_id", p.id},
                        {"friends", f == friends.end() ? json::array() : f->second},
                        {"chat_banned", banned.count(p.id) > 0 && banned[p.id]}});
  }

  Reply ack(const RecordedRequest& r, const Player& p) {
    const json body = r.json();
    if (!body.is_object() || !body.contains("peer_id") || !body["peer_id"].is_number_integer() ||
        !body.contains("up_to_message_id") || !body["up_to_message_id"].is_number_integer()) {
      return chat_refusal(422, "invalid_body", "peer_id and up_to_message_id are required");
    }
    const std::int64_t peer = body["peer_id"], up_to = body["up_to_message_id"];
    std::lock_guard lock(mu);
    auto& cursor = read_up_to[{p.id, peer}];
    // The cursor only moves forward: after an ack of 8, an ack of 5 leaves it at 8. It is updated
    // before unread() reads it for the reply.
    cursor = std::max(cursor, up_to);
    return Reply::json({{"branch", p.branch},
                        {"peer_id", peer},
                        {"last_read_message_id", cursor},
                        {"unread_count", unread(p.id, peer)}});
  }

  // Answers at once when there are messages after cursor, otherwise waits one time for up to hold
  // and answers with what is there then. The client passes the returned cursor to its next call to
  // go on from there.
  Reply receive(const RecordedRequest& r, const Player& p) {
    const auto cursor = r.param("cursor") ? int_param(r, "cursor") : std::optional<std::int64_t>(0);
    if (!cursor) return chat_refusal(422, "invalid_query", "cursor must be an integer");
    std::unique_lock lock(mu);
    auto pending = [&] {
      json list = json::array();
      std::int64_t last = *cursor;
      for (const auto& m : messages) {
        if (m.to == p.id && m.id > *cursor) {
          list.push_back(m.record());
          last = m.id;
        }
      }
      return std::make_pair(list, last);
    };
    auto found = pending();
    if (found.first.empty()) {
      // Taken before sleeping, so a release made earlier does not end this wait and one made
      // during it does.
      const auto epoch = release_epoch;
      ++held;
      changed.notify_all();
      // Gives up mu while asleep, so other requests go on, and tests the condition with mu held
      // again. A message for another player wakes it but leaves the condition false, so it sleeps
      // on.
      changed.wait_for(lock, hold, [&] { return closing || release_epoch != epoch || !pending().first.empty(); });
      --held;
      changed.notify_all();
      found = pending();
    }
    if (!found.first.empty()) last_delivery = std::chrono::steady_clock::now();
    return Reply::json({{"branch", p.branch}, {"messages", found.first}, {"cursor", found.second}});
  }
};

ChatBackend::ChatBackend(DevBackend& api) : state_(std::make_shared<State>()) {
  // The routes hold the state, not this object: a request may still be answered while the
  // ChatBackend goes away.
  auto on = [&api, state = state_](const char* method, const char* path, auto answer) {
    api.route(method, path, [state, answer](const RecordedRequest& r) {
      Player p;
      if (auto refusal = state->refuse(r, p)) return *refusal;
      return answer(*state, r, p);
    });
  };
  on("POST", kChatSendPath, [](State& s, const RecordedRequest& r, const Player& p) { return s.send(r, p); });
  on("GET", kChatHistoryPath, [](State& s, const RecordedRequest& r, const Player& p) { return s.history(r, p); });
  on("GET", kChatConversationsPath,
     [](State& s, const RecordedRequest&, const Player& p) { return s.conversations(p); });
  on("GET", kChatSocialPath, [](State& s, const RecordedRequest&, const Player& p) { return s.social(p); });
  on("POST", kChatAckPath, [](State& s, const RecordedRequest& r, const Player& p) { return s.ack(r, p); });
  on("GET", kChatReceivePath, [](State& s, const RecordedRequest& r, const Player& p) { return s.receive(r, p); });
}

ChatBackend::~ChatBackend() { close(); }

void ChatBackend::close() {
  {
    std::lock_guard lock(state_->mu);
    // Set under mu so that a receive between testing its condition and falling asleep cannot miss
    // it.
    state_->closing = true;
  }
  state_->changed.notify_all();
}

// Replaces what the token stood for, including a prod player that lookup supplied earlier.
void ChatBackend::add_player(const std::string& token, std::int64_t player_id, const std::string& branch) {
  std::lock_guard lock(state_->mu);
  state_->players[token] = Player{player_id, branch};
}

void ChatBackend::set_token_lookup(std::function<std::optional<std::int64_t>(const std::string&)> lookup) {
  std::lock_guard lock(state_->mu);
  state_->lookup = std::move(lookup);
}

void ChatBackend::set_friends(std::int64_t player_id, nlohmann::json friends) {
  std::lock_guard lock(state_->mu);
  state_->friends[player_id] = std::move(friends);
}

void ChatBackend::set_chat_banned(std::int64_t player_id, bool banned) {
  std::lock_guard lock(state_->mu);
  state_->banned[player_id] = banned;
}

// Applies to receives that start waiting later; a wait in progress keeps the time it began with.
void ChatBackend::set_hold(std::chrono::milliseconds hold) {
  std::lock_guard lock(state_->mu);
  state_->hold = hold;
}

// An id below next_id is ignored: with next_id at 5, 3 changes nothing while 100 makes the next
// message 100.
void ChatBackend::set_next_id(std::int64_t id) {
  std::lock_guard lock(state_->mu);
  state_->next_id = std::max(state_->next_id, id);
}

void ChatBackend::stamp_real_time() {
  std::lock_guard lock(state_->mu);
  state_->real_time = true;
}

void ChatBackend::set_page_size(std::size_t n) {
  std::lock_guard lock(state_->mu);
  state_->page_size = n;
}

std::int64_t ChatBackend::post(std::int64_t from, std::int64_t to, const std::string& text, const std::string& branch) {
  std::lock_guard lock(state_->mu);
  // The made-up client_id counts all stored messages, sent ones included: the third one gets
  // posted-3. store() replaces the 0 and the empty time.
  Message m{0, "posted-" + std::to_string(state_->messages.size() + 1), branch, from, to, text, {}};
  return state_->store(m);
}

std::vector<nlohmann::json> ChatBackend::messages() const {
  std::lock_guard lock(state_->mu);
  std::vector<json> out;
  for (const auto& m : state_->messages) out.push_back(m.record());
  return out;
}

std::size_t ChatBackend::held() const {
  std::lock_guard lock(state_->mu);
  return state_->held;
}

// Lets a test post only once its receive is really waiting. Receives that have already ended do
// not count.
bool ChatBackend::wait_held(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->held >= n; });
}

std::optional<std::chrono::steady_clock::time_point> ChatBackend::last_delivery() const {
  std::lock_guard lock(state_->mu);
  return state_->last_delivery;
}

void ChatBackend::release_held() {
  {
    std::lock_guard lock(state_->mu);
    // Receives that begin after this read the new epoch and wait as usual.
    ++state_->release_epoch;
  }
  state_->changed.notify_all();
}

}  // namespace vl::test
