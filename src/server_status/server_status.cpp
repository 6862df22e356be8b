/*
 * Answers whether a branch's game server is up by trying two sources in turn. A usable statistics
 * record from the backend is returned as it came; otherwise a direct probe of the server supplies
 * a record built here, without a player count. The server table is indexed by the numeric value of
 * Branch, so its order, the standard ports and the enum must stay aligned. Failures along the way
 * become a missing value or false, never an error for the caller.
 */
#include "server_status/server_status.h"

#include <fmt/format.h>

#include <charconv>

#include "build_config.h"
#include "net/api_bases.h"
#include "net/http.h"
#include "settings/settings.h"
#include "util/log.h"

namespace vl::server_status {

const json::Record<ServerStatus>& ServerStatus::record() {
  // Built on first use and shared by later calls; the language makes this initialization
  // thread-safe. player_count is the one key not declared as required.
  static const json::Record<ServerStatus> r(
      "ServerStatus",
      {json::required("online", &ServerStatus::online), json::required("branch", &ServerStatus::branch),
       json::required("host", &ServerStatus::host), json::field("player_count", &ServerStatus::player_count),
       json::required("stale", &ServerStatus::stale)},
      json::ArrayForm::Refused);
  return r;
}

std::string GameServer::host() const { return fmt::format("{}:{}", address, port); }

namespace {

// Indexed by Branch, so the entries must follow the enum's order.
constexpr std::array<std::uint16_t, 4> kStandardPorts = {8080, 8380, 8180, 8080};

}  // namespace

GameServer parse_game_server(std::string_view setting, Branch branch) {
  const std::uint16_t standard = kStandardPorts[static_cast<std::size_t>(branch)];
  auto colon = setting.rfind(':');
  if (colon == std::string_view::npos) return {std::string(setting), standard};
  auto digits = setting.substr(colon + 1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole text after the colon must be a port from 1 to 65535. For Branch::Test, "host:9000"
  // gives 9000, while "host:", "host:0", "host:90x" and "host:70000" (out of range for 16 bits)
  // keep "host" and take 8180.
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0) {
    return {std::string(setting.substr(0, colon)), standard};
  }
  return {std::string(setting.substr(0, colon)), port};
}

ServerTable build_servers() {
  return {parse_game_server(build::kGameServerProd, Branch::Prod),
          parse_game_server(build::kGameServerPublicTest, Branch::PublicTest),
          parse_game_server(build::kGameServerTest, Branch::Test),
          parse_game_server(build::kGameServerDev, Branch::Dev)};
}

ServerTable servers(desktop::App& app) {
  // Managed state is registered once and never replaced, so the table needs no lock of its own.
  const auto* held = app.try_state<GameServers>();
  return held != nullptr ? held->table : build_servers();
}

std::optional<ServerStatus> fetch_statistics(Branch branch, std::chrono::milliseconds limit) {
  net::Request request;
  // The branch names need no escaping.
  request.url = fmt::format("{}/api/launcher-stats?branch={}", net::trim_trailing_slashes(net::news_api_base()),
                            branch_name(branch));
  request.total_timeout = limit;
  request.max_body_bytes = kMaxStatisticsBytes;
  if (auto token = branch_access_token(branch)) request.headers.emplace_back("X-Vantorel-Branch-Token", *token);
  auto response = net::fetch(request);
  // Transport failures, non-2xx answers and undecodable bodies all become none, which is what
  // sends check_server_status on to the probe.
  if (!response || !response->success()) return std::nullopt;
  auto status = json::decode<ServerStatus>(response->body);
  if (!status) return std::nullopt;
  return std::move(status).value();
}

bool probe(const GameServer& server, std::chrono::milliseconds limit) {
  net::Request request;
  request.url = fmt::format("http://{}/version", server.host());
  request.total_timeout = limit;
  // The status decides: the transfer ends once the head is in, whatever the body would do.
  auto response = net::fetch_to(
      request, [](std::string_view) { return true; }, [](const net::Response&) { return false; });
  return response && response->success();
}

ServerStatus check_server_status(Branch effective, const ServerTable& table, Limits limits) {
  if (effective != Branch::PublicTest) {
    // A record saying the server is offline is still an answer and is returned without probing.
    // The two requests run one after the other, so with the default limits a call can wait about 7
    // + 6 = 13 seconds.
    if (auto stats = fetch_statistics(effective, limits.statistics)) return std::move(*stats);
  }
  const GameServer& server = table[static_cast<std::size_t>(effective)];
  const bool online = probe(server, limits.probe);
  log::get(log::kCore)
      ->info("check_server_status: branch={} host={}:{} online={}", branch_name(effective), server.address, server.port,
             online);
  return ServerStatus{online, std::string(branch_name(effective)), server.host(), std::nullopt, false};
}

ServerStatus check_server_status(desktop::App& app) {
  return check_server_status(effective_branch(settings::load_settings()), servers(app));
}

}  // namespace vl::server_status
