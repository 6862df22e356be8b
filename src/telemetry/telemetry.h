// Usage telemetry: the handful of named moments the front end reports ("open", "sign_in",
// "chat_open", "play_click", "update_success"), each sent as one POST to the backend with an
// install identifier kept in the settings, a per-process session identifier and a per-process
// sequence number. Nothing is sent on the public test branch. A failed event is lost: it is
// neither retried, queued nor logged.
//
// Thread-safety: every function may be called from any thread; events may be sent concurrently.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "settings/branch.h"
#include "util/result.h"

namespace vl::telemetry {

inline constexpr std::array<std::string_view, 5> kEventNames = {"open", "sign_in", "chat_open", "play_click",
                                                                "update_success"};
inline constexpr std::chrono::milliseconds kRequestTimeout{4000};

// Which player is signed in on a branch: the active account's player id, or none. The account
// module installs its lookup in the application at start-up; until then (and in builds without
// it) no player is known and events carry a null player id. The lookup is called without any
// telemetry lock held; an empty one removes it.
using PlayerLookup = std::function<std::optional<std::int64_t>(Branch)>;
void set_player_lookup(desktop::App& app, PlayerLookup lookup);

// Sends one event; nothing on "public_test". The limit covers the whole request (tests pass a
// short one).
Status send_launcher_telemetry(desktop::App& app, std::string_view event_name,
                               std::chrono::milliseconds limit = kRequestTimeout);

// The install identifier from the settings, made and stored on first use (32 hex characters).
Result<std::string> ensure_install_id();

// The session identifier of the application (one per launcher process): made from the install
// identifier given to the first call; every later call answers the same value.
std::string launcher_session_id(desktop::App& app, const std::string& install_id);

// The sequence of event numbers is the process's own, shared by every application in it. Sets
// it back to 0, as in a new process. Tests only.
void reset_sequence_for_tests();

}  // namespace vl::telemetry
