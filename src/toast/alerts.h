// The alerts the front end raises (a chat message, an alert while alerts are on, a developer's
// test toast), the way back from a clicked chat toast into the main window (the pending chat
// peer, kept in the settings for ten minutes and taken once), and the unread badge.
//
// Thread safety: every function may be called from any thread; the settings are changed
// through settings::update_settings, whose lock is released before any window is touched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "util/result.h"

namespace vl::toast {

inline constexpr const char* kChatNotificationOpenEvent = "chat-notification-open";
inline constexpr std::size_t kAlertTitleScalars = 60;
inline constexpr std::size_t kAlertBodyScalars = 160;
inline constexpr std::int64_t kPendingPeerLifetimeSeconds = 600;

// The first n Unicode scalar values of valid UTF-8 text; shorter text unchanged.
std::string cut_scalars(std::string_view text, std::size_t n);

// Unix seconds, 0 before 1970.
using UnixClock = std::function<std::int64_t()>;
std::int64_t unix_now();

Result<Json> notify_chat_message(desktop::App& app, std::int64_t peer_id);
Result<Json> notify_alerts_enabled(desktop::App& app, const std::string& title, const std::string& body);
Result<Json> send_test_notification(desktop::App& app, const std::string& title, const std::string& body);
Result<Json> focus_main_from_toast(desktop::App& app, std::optional<std::int64_t> peer_id,
                                   const UnixClock& clock = unix_now);
// The pending peer when it is set, positive and stored at most 600 s ago; both keys are cleared.
Result<Json> take_pending_chat_peer(desktop::App& app, const UnixClock& clock = unix_now);
// The dot on the main window's icon while count is 1 or more, and the count on the launcher's
// desktop entry for docks and task bars.
Result<Json> set_unread_badge(desktop::App& app, std::int64_t count);

}  // namespace vl::toast
