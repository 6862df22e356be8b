// The news and push-feed side of the dev backend, added to a DevBackend as routes:
//  - "/api/news/published?lang=L": the articles set for L, else those of "en" (several
//    languages come built in, each with pictures);
//  - "/api/push/feed?since=N&lang=L": the published announcements above N, largest id first,
//    at most 50 (an announcement may be limited to one language);
//  - "/media/news/<name>.svg": the articles' pictures (small generated SVG images).
// Errors are cued with DevBackend::script_once / script on the two paths (statuses, bodies cut
// short, delays); a connection closed before any answer comes from a ClosingFront.
//
// Thread-safety: every member may be called from any thread while the server runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dev_backend.h"

namespace vl::test {

inline constexpr const char* kNewsRoute = "/api/news/published";
inline constexpr const char* kPushFeedRoute = "/api/push/feed";

// An article as the backend publishes it (image_path and image_id left out when none).
nlohmann::json news_json(std::int64_t id, const std::string& title, const std::string& content_html,
                         const std::optional<std::string>& image_path = std::nullopt,
                         std::optional<std::int64_t> image_id = std::nullopt);
// An announcement as the feed carries it (category null when none).
nlohmann::json push_json(std::int64_t id, const std::string& title, const std::string& body,
                         const std::optional<std::string>& category = std::nullopt);
// n announcements with the ids first, first+1, ...
nlohmann::json push_page(std::int64_t first, int n, const std::optional<std::string>& category = std::nullopt);

class NewsRoutes {
 public:
  // Adds the routes with the built-in articles (en, de, fr, ja) and an empty feed.
  explicit NewsRoutes(DevBackend& api);

  void set_news(const std::string& lang, nlohmann::json items);
  // Adds an announcement to the feed, for every language or only for lang.
  void publish(nlohmann::json item, const std::optional<std::string>& lang = std::nullopt);
  void clear_feed();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A loopback port in front of a server: relays every connection to it, except that the next
// connections cued with close_next() are closed as soon as their request has arrived, without
// any answer (a send that fails before a response).
class ClosingFront {
 public:
  explicit ClosingFront(int target_port);
  ~ClosingFront();
  ClosingFront(const ClosingFront&) = delete;
  ClosingFront& operator=(const ClosingFront&) = delete;

  void close_next(int n);
  std::string base_url() const;  // "http://127.0.0.1:PORT"
  // When each connection was accepted, in order.
  std::vector<std::chrono::steady_clock::time_point> accepted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vl::test
