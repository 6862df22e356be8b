/*
 * Answers news, announcement and picture requests from lists held in memory, and puts a relay in
 * front of a server that can drop chosen connections. The route handlers and the NewsRoutes object
 * share one mutex-guarded state, so a change made by a test shows in the next reply. The relay
 * runs one accepting thread and one thread per connection; they block in poll without a time
 * limit, and a shared pipe wakes them all when the relay is destroyed.
 */
#include "news_backend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vl::test {

namespace {

// One fixed time for every record, so replies do not differ between runs.
constexpr const char* kStamp = "2026-12-01T09:00:00Z";

// A small picture with the article's number on a coloured card.
std::string picture_svg(const std::string& name) {
  // The colour depends on the name alone, so a picture looks the same on every request. "ab" gives
  // 97 * 31 + 98 = 3105, and 3105 % 360 = 225. Unsigned arithmetic lets long names wrap without
  // undefined behaviour.
  unsigned hue = 0;
  for (char c : name) hue = hue * 31 + static_cast<unsigned char>(c);
  hue %= 360;
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"360\" viewBox=\"0 0 640 360\">"
         "<rect width=\"640\" height=\"360\" fill=\"hsl(" +
         std::to_string(hue) + ",55%,35%)\"/><circle cx=\"520\" cy=\"90\" r=\"60\" fill=\"hsl(" +
         std::to_string((hue + 40) % 360) +
         ",70%,60%)\"/><text x=\"40\" y=\"300\" font-family=\"sans-serif\" font-size=\"48\" fill=\"#fff\">" + name +
         "</text></svg>";
}

// Answers null for a language without texts, unlike an empty array, which means no articles. Ids
// restart at 1 in each language, so the same id occurs in several of them. The second "en" article
// gets id 2, sort_order 2, image_id 102 and the picture /media/news/en-2.svg.
nlohmann::json builtin_news(const std::string& lang) {
  struct Text {
    const char* title;
    const char* body;
  };
  static const std::map<std::string, std::vector<Text>> texts = {
      {"en",
       {{"Winter update is live", "New maps, a frozen harbour and <a href=\"/news/winter\">the full notes</a>."},
        {"Server maintenance", "The servers restart on Thursday at 06:00 UTC for about an hour."},
        {"Community spotlight", "Screenshots from the players' week. <img src=\"/media/news/gallery.svg\">"}}},
      {"de",
       {{"Das Winter-Update ist da", "Neue Karten, ein vereister Hafen und <a href=\"/news/winter\">alle Notizen</a>."},
        {"Serverwartung", "Die Server starten am Donnerstag um 06:00 UTC für etwa eine Stunde neu."}}},
      {"fr",
       {{"La mise à jour d'hiver est là",
         "Nouvelles cartes, un port gelé et <a href=\"/news/winter\">toutes les notes</a>."}}},
      {"ja", {{"冬のアップデート配信開始", "新しいマップと凍った港。<a href=\"/news/winter\">詳しくはこちら</a>。"}}},
  };
  auto it = texts.find(lang);
  if (it == texts.end()) return nullptr;
  nlohmann::json items = nlohmann::json::array();
  std::int64_t id = 1;
  for (const auto& t : it->second) {
    auto item = news_json(id, t.title, std::string("<p>") + t.body + "</p>",
                          "/media/news/" + lang + "-" + std::to_string(id) + ".svg", 100 + id);
    item["sort_order"] = id;
    items.push_back(std::move(item));
    ++id;
  }
  return items;
}

// A missing, non-numeric or out-of-range value counts as 0, which leaves every announcement with a
// positive id in the reply. Digits followed by other text still parse: "12abc" is 12.
std::int64_t since_of(const RecordedRequest& r) {
  try {
    return std::stoll(r.param("since").value_or("0"));
  } catch (...) {
    return 0;
  }
}

}  // namespace

nlohmann::json news_json(std::int64_t id, const std::string& title, const std::string& content_html,
                         const std::optional<std::string>& image_path, std::optional<std::int64_t> image_id) {
  nlohmann::json j = {{"id", id},        {"title", title},       {"content_html", content_html}, {"published", true},
                      {"sort_order", 0}, {"created_at", kStamp}, {"updated_at", kStamp}};
  if (image_path) j["image_path"] = *image_path;
  if (image_id) j["image_id"] = *image_id;
  return j;
}

nlohmann::json push_json(std::int64_t id, const std::string& title, const std::string& body,
                         const std::optional<std::string>& category) {
  // The category key is present even without a category, as an explicit null, whereas news_json
  // leaves absent image keys out.
  return {{"id", id},
          {"title", title},
          {"body", body},
          {"category", category ? nlohmann::json(*category) : nlohmann::json(nullptr)},
          {"created_at", kStamp}};
}

// push_page(10, 3) holds the ids 10, 11 and 12 in ascending order; n of 0 or less gives an empty
// array.
nlohmann::json push_page(std::int64_t first, int n, const std::optional<std::string>& category) {
  nlohmann::json page = nlohmann::json::array();
  for (int i = 0; i < n; ++i) {
    const auto id = first + i;
    page.push_back(push_json(id, "Announcement " + std::to_string(id), "Body " + std::to_string(id), category));
  }
  return page;
}

// ---- routes --------------------------------------------------------------------------------

struct NewsRoutes::State {
  // Guards both news and feed, which the server's handlers read while a test changes them.
  std::mutex mu;
  std::map<std::string, nlohmann::json> news;
  struct Published {
    nlohmann::json item;
    // Absent means the announcement goes to every language.
    std::optional<std::string> lang;
  };
  std::vector<Published> feed;
};

NewsRoutes::NewsRoutes(DevBackend& api) : state_(std::make_shared<State>()) {
  for (const char* lang : {"en", "de", "fr", "ja"}) state_->news[lang] = builtin_news(lang);
  // The handlers capture their own shared pointer to the state instead of this, so they stay valid
  // if the NewsRoutes object goes away before the backend.
  auto state = state_;
  api.route("GET", kNewsRoute, [state](const RecordedRequest& r) {
    const std::string lang = r.param("lang").value_or("en");
    std::lock_guard lk(state->mu);
    auto it = state->news.find(lang);
    // Only a language that was never set falls back to "en". One set to an empty array is found
    // above and answers with no articles.
    if (it == state->news.end()) it = state->news.find("en");
    return Reply::json(it == state->news.end() ? nlohmann::json::array() : it->second);
  });
  api.route("GET", kPushFeedRoute, [state](const RecordedRequest& r) {
    const std::int64_t since = since_of(r);
    const std::string lang = r.param("lang").value_or("");
    std::vector<nlohmann::json> out;
    {
      // Matching items are copied out under the lock, so sorting and building the reply do not
      // hold up publish().
      std::lock_guard lk(state->mu);
      for (const auto& p : state->feed) {
        // since is exclusive: an announcement whose id equals it is left out. A request without
        // lang compares as "", so it gets the announcements meant for every language but none
        // limited to "de".
        if (p.item.value("id", std::int64_t{0}) > since && (!p.lang || *p.lang == lang)) out.push_back(p.item);
      }
    }
    // Sorting makes the order independent of the order of publishing; announcements with equal ids
    // keep theirs.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.value("id", std::int64_t{0}) > b.value("id", std::int64_t{0});
    });
    // The cut must follow the sort so that the largest ids survive: with ids 1 to 60 and since=5,
    // 55 match and 60 down to 11 are sent.
    if (out.size() > 50) out.resize(50);
    return Reply::json(nlohmann::json(out));
  });
  // The name may hold only letters, digits, "_" and "-", so it can go into the SVG text without
  // escaping. Any such name gets a picture, drawn on request.
  api.route("GET", "^/media/news/[A-Za-z0-9_-]+\\.svg$", [](const RecordedRequest& r) {
    const std::string file = r.path.substr(r.path.rfind('/') + 1);
    // Dropping the last four characters removes ".svg", which the pattern guarantees: "en-1.svg"
    // is drawn as "en-1".
    Reply reply = Reply::text(picture_svg(file.substr(0, file.size() - 4)));
    reply.content_type = "image/svg+xml";
    return reply;
  });
}

void NewsRoutes::set_news(const std::string& lang, nlohmann::json items) {
  std::lock_guard lk(state_->mu);
  state_->news.insert_or_assign(lang, std::move(items));
}

void NewsRoutes::publish(nlohmann::json item, const std::optional<std::string>& lang) {
  std::lock_guard lk(state_->mu);
  state_->feed.push_back({std::move(item), lang});
}

void NewsRoutes::clear_feed() {
  std::lock_guard lk(state_->mu);
  state_->feed.clear();
}

// ---- the closing front ---------------------------------------------------------------------

struct ClosingFront::Impl {
  int target_port = 0;
  int listen_fd = -1;
  int port = 0;
  // The destructor writes one byte that no thread reads, so the read end stays readable and wakes
  // every poll, including those that start later.
  int wake[2] = {-1, -1};
  std::thread acceptor;
  // Guards to_close, accepted and connections.
  mutable std::mutex mu;
  int to_close = 0;
  std::vector<std::chrono::steady_clock::time_point> accepted;
  // Threads of finished connections stay here too, until the destructor joins them.
  std::vector<std::thread> connections;
  std::atomic<bool> stopping{false};

  // Polls fd (and the wake pipe) for reading; false when stopping or on an error.
  bool readable(int fd) {
    // Hang-ups and errors count as readable, so the caller's next accept or recv meets the
    // condition itself. Stopping wins even when fd has data.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0) return false;
    return !stopping && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }

  void close_after_request(int fd) {
    std::string head;
    char buf[4096];
    // The text is collected across reads because the blank line that ends the headers may arrive
    // split in two. A request body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos && readable(fd)) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

  void relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(target_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When the target refuses the connection, the client is closed without an answer, just like a
    // cued close.
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (server >= 0) ::close(server);
      ::close(client);
      return;
    }
    char buf[16384];
    for (;;) {
      // One thread serves both directions: entries 0 and 1 are each other's peer, so data read
      // from i goes to 1 - i, and entry 2 only wakes the poll.
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) <= 0 || stopping) break;
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        // The end of either side ends the whole relay. MSG_NOSIGNAL turns a write to a vanished
        // peer into an error instead of a SIGPIPE that would end the test process.
        if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) done = true;
      }
      if (done) break;
    }
    ::close(server);
    ::close(client);
  }

  void accept_loop() {
    while (readable(listen_fd)) {
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      bool close_it = false;
      std::lock_guard lk(mu);
      // Connections about to be closed are recorded as well, so a test can measure the time
      // between a failed attempt and its retry.
      accepted.push_back(std::chrono::steady_clock::now());
      // The cue is used up here in order of acceptance, not when the request arrives, so parallel
      // connections cannot swap outcomes.
      if (to_close > 0) {
        --to_close;
        close_it = true;
      }
      connections.emplace_back([this, fd, close_it] { close_it ? close_after_request(fd) : relay(fd); });
    }
  }
};

ClosingFront::ClosingFront(int target_port) : impl_(std::make_unique<Impl>()) {
  impl_->target_port = target_port;
  if (::pipe(impl_->wake) != 0) throw std::runtime_error("closing front: pipe failed");
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still 0, so the system picks a free one and getsockname reads it back for
  // base_url().
  if (impl_->listen_fd < 0 || ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 16) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("closing front: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(addr.sin_port);
  // Started last, since the thread uses the pipe and the listening socket. Clients can connect as
  // soon as the constructor returns.
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

ClosingFront::~ClosingFront() {
  // The order matters: the flag is set before the byte that wakes the threads, so they see it. The
  // acceptor is joined first, after which no connection can be added. The descriptors are closed
  // last because the threads poll them until they end.
  impl_->stopping = true;
  (void)!::write(impl_->wake[1], "x", 1);
  impl_->acceptor.join();
  std::vector<std::thread> open;
  {
    std::lock_guard lk(impl_->mu);
    open.swap(impl_->connections);
  }
  for (auto& t : open) t.join();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

void ClosingFront::close_next(int n) {
  std::lock_guard lk(impl_->mu);
  // Cues add up: close_next(2) and then close_next(1) before any connection closes the next three.
  // Connections already accepted are not affected.
  impl_->to_close += n;
}

std::string ClosingFront::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::chrono::steady_clock::time_point> ClosingFront::accepted() const {
  std::lock_guard lk(impl_->mu);
  return impl_->accepted;
}

}  // namespace vl::test
