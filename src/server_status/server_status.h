// Whether the current branch's game server is up, and how many players are online when the
// backend knows it. The backend's statistics are asked first (not on "public_test", which has
// none); when they give no usable answer the game server's "/version" is probed directly.
//
// Thread-safety: every function may be called from any thread; calls run independently.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "settings/branch.h"
#include "util/json_record.h"

namespace vl::server_status {

// The answer of check_server_status, and the backend's statistics record.
struct ServerStatus {
  bool online = false;
  std::string branch;
  std::string host;  // "address:port"
  std::optional<std::uint64_t> player_count;
  bool stale = false;

  static const json::Record<ServerStatus>& record();
  bool operator==(const ServerStatus&) const = default;
};

struct GameServer {
  std::string address;
  std::uint16_t port = 0;
  std::string host() const;  // "address:port"
};

// One game server per branch, indexed by Branch (prod, public_test, test, dev).
using ServerTable = std::array<GameServer, 4>;

// The build's game servers. A build setting is "address:port", or an address alone, which
// takes the branch's standard port (prod 8080, public_test 8380, test 8180, dev 8080).
ServerTable build_servers();
GameServer parse_game_server(std::string_view setting, Branch branch);
// The game servers an application probes, held as its state: an application that holds none
// probes the build's (tests hand theirs loopback servers with app.manage<GameServers>(table)).
struct GameServers {
  ServerTable table = build_servers();
};
ServerTable servers(desktop::App& app);

struct Limits {
  std::chrono::milliseconds statistics{7000};
  std::chrono::milliseconds probe{6000};
};

// A statistics record is well under 1 KB; an answer past this is no record and is not read on.
inline constexpr std::uint64_t kMaxStatisticsBytes = 64 * 1024;

// The backend's statistics for the branch, when it answers 2xx with a usable record (of at most
// kMaxStatisticsBytes).
std::optional<ServerStatus> fetch_statistics(Branch branch, std::chrono::milliseconds limit);
// True when the game server answers its version endpoint with a 2xx status.
bool probe(const GameServer& server, std::chrono::milliseconds limit);

// The command body: the effective branch from a plain settings read, servers(app), the
// standard limits. It never fails.
ServerStatus check_server_status(desktop::App& app);
ServerStatus check_server_status(Branch effective, const ServerTable& table, Limits limits = {});

}  // namespace vl::server_status
