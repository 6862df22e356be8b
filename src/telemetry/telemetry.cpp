#include "telemetry/telemetry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "net/api_bases.h"
#include "net/http.h"
#include "settings/settings.h"
#include "util/sha256.h"

namespace vl::telemetry {

namespace {

// Shared by the install-identifier derivation and the event identifiers: one sequence per
// process, whatever application sends.
std::atomic<std::uint64_t> g_sequence{0};

// What telemetry keeps in the application: its session identifier and the player lookup.
struct TelemetryState {
  std::mutex session_mu;
  std::optional<std::string> session;
  std::mutex lookup_mu;
  PlayerLookup lookup;
};

TelemetryState& state(desktop::App& app) { return app.manage<TelemetryState>(); }

std::uint64_t next_sequence() { return g_sequence.fetch_add(1, std::memory_order_relaxed); }

// Unix milliseconds; 0 when the clock is before 1970.
std::int64_t unix_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return std::max<std::int64_t>(0, ms);
}

std::string short_digest(const std::string& text) { return sha256_hex(text).substr(0, 32); }

std::optional<std::int64_t> signed_in_player(desktop::App& app, Branch branch) {
  auto& held = state(app);
  PlayerLookup lookup;
  {
    std::lock_guard lock(held.lookup_mu);
    lookup = held.lookup;
  }
  return lookup ? lookup(branch) : std::nullopt;
}

bool accepted(std::string_view name) {
  return std::find(kEventNames.begin(), kEventNames.end(), name) != kEventNames.end();
}

}  // namespace

void set_player_lookup(desktop::App& app, PlayerLookup lookup) {
  auto& held = state(app);
  std::lock_guard lock(held.lookup_mu);
  held.lookup = std::move(lookup);
}

Result<std::string> ensure_install_id() {
  auto current = settings::load_settings();
  if (current.telemetry_install_id && !current.telemetry_install_id->empty()) return *current.telemetry_install_id;

  const std::string candidate = short_digest(fmt::format("{}:{}:{}", unix_millis(), ::getpid(), next_sequence()));
  // Another writer (a concurrent event, say) may have stored one meanwhile: that one wins.
  auto written = settings::update_settings([&](settings::LauncherSettings& s) {
    if (!s.telemetry_install_id || s.telemetry_install_id->empty()) s.telemetry_install_id = candidate;
  });
  if (!written) return fail(written.error().text());
  if (!written->telemetry_install_id || written->telemetry_install_id->empty()) {
    return fail("failed to persist telemetry install id");
  }
  return *written->telemetry_install_id;
}

std::string launcher_session_id(desktop::App& app, const std::string& install_id) {
  // Made once; concurrent first callers wait (on the lock) for that one computation.
  auto& held = state(app);
  std::lock_guard lock(held.session_mu);
  if (!held.session) held.session = short_digest(fmt::format("{}:{}:{}", install_id, unix_millis(), ::getpid()));
  return *held.session;
}

void reset_sequence_for_tests() { g_sequence.store(0); }

Status send_launcher_telemetry(desktop::App& app, std::string_view event_name, std::chrono::milliseconds limit) {
  if (!accepted(event_name)) return fail("unsupported launcher telemetry event");

  const Branch branch = effective_branch(settings::load_settings());
  if (branch == Branch::PublicTest) return {};

  const std::optional<std::int64_t> player = signed_in_player(app, branch);
  auto install_id = ensure_install_id();
  if (!install_id) return fail(install_id.error());
  const std::string session = launcher_session_id(app, *install_id);
  const std::string event_uid = fmt::format("launcher:{}:{}", session, next_sequence());

  // Keys assembled one by one go out sorted: nlohmann::json keeps its keys ordered.
  nlohmann::json body = {
      {"app_version", app.version()},
      {"branch", std::string(branch_name(branch))},
      {"event_name", std::string(event_name)},
      {"event_uid", event_uid},
      {"install_id", *install_id},
      {"occurred_at_ms", unix_millis()},
      {"platform", build::kPlatformId},
      {"player_id", player ? nlohmann::json(*player) : nlohmann::json(nullptr)},
      {"session_id", session},
  };

  net::Request request;
  request.method = "POST";
  request.url = net::trim_trailing_slashes(net::news_api_base()) + "/api/launcher-telemetry";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  request.total_timeout = limit;
  // Only the status matters: the answer's body is not read.
  auto response = net::fetch_to(
      request, [](std::string_view) { return true; }, [](const net::Response&) { return false; });
  if (!response) return fail(response.error().message);
  if (response->status >= 400) return fail(net::status_error(*response).message);
  return {};
}

}  // namespace vl::telemetry
