#include "toast/alerts.h"

#include <chrono>
#include <limits>

#include "chat/context.h"
#include "desktop/unread_count.h"
#include "settings/settings.h"
#include "toast/toast.h"
#include "ui/main_window.h"
#include "util/log.h"

namespace vl::toast {

namespace {

Result<Json> answer(const Status& shown) {
  if (!shown) return fail(shown.error());
  return Json(nullptr);
}

ToastPayload alert_toast(std::string title, std::string body) {
  ToastPayload t;
  t.title = std::move(title);
  t.body = std::move(body);
  t.category = "test";
  return t;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::string cut_scalars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a continuation byte starts a scalar value.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n) return std::string(text.substr(0, i));
      ++seen;
    }
  }
  return std::string(text);
}

std::int64_t unix_now() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

Result<Json> notify_chat_message(desktop::App& app, std::int64_t peer_id) {
  if (auto context = chat::branch_context(app); !context) {
    return fail(std::string(chat::context_error_text(context.error())));
  }
  if (peer_id < 1) return fail("invalid peer id");
  if (!settings::load_settings().notifications_enabled) return Json(nullptr);
  ToastPayload t;
  t.title = "Vantorel";
  t.body = "New private message";
  t.category = "chat";
  t.peer_id = peer_id;
  return answer(show_toast(app, t));
}

Result<Json> notify_alerts_enabled(desktop::App& app, const std::string& title, const std::string& body) {
  if (!settings::load_settings().notifications_enabled) return Json(nullptr);
  return answer(
      show_toast(app, alert_toast(cut_scalars(title, kAlertTitleScalars), cut_scalars(body, kAlertBodyScalars))));
}

Result<Json> send_test_notification(desktop::App& app, const std::string& title, const std::string& body) {
  if (!settings::load_settings().dev_mode_unlocked) {
    log::get(log::kCore)->warn("send_test_notification: refused because dev mode is locked or unavailable");
    return fail("dev mode not unlocked");
  }
  return answer(show_toast(app, alert_toast(title, body)));
}

Result<Json> focus_main_from_toast(desktop::App& app, std::optional<std::int64_t> peer_id, const UnixClock& clock) {
  if (peer_id) {
    const std::int64_t now = clock();
    auto stored = settings::update_settings([&](settings::LauncherSettings& s) {
      s.pending_chat_peer_id = *peer_id;
      s.pending_chat_peer_at = now;
    });
    if (!stored) {
      log::get(log::kCore)->warn("chat notification: failed to persist pending peer: {}", stored.error().text());
    }
  }
  ui::show_main_window(app);
  if (peer_id) app.emit(kChatNotificationOpenEvent, Json(nullptr));
  return Json(nullptr);
}

Result<Json> take_pending_chat_peer(desktop::App&, const UnixClock& clock) {
  const std::int64_t now = clock();
  std::optional<std::int64_t> peer;
  auto taken = settings::update_settings([&](settings::LauncherSettings& s) {
    if (s.pending_chat_peer_at && saturating_sub(now, *s.pending_chat_peer_at) <= kPendingPeerLifetimeSeconds &&
        s.pending_chat_peer_id && *s.pending_chat_peer_id > 0) {
      peer = s.pending_chat_peer_id;
    }
    s.pending_chat_peer_id.reset();
    s.pending_chat_peer_at.reset();
  });
  if (!taken || !peer) return Json(nullptr);
  return Json(*peer);
}

Result<Json> set_unread_badge(desktop::App& app, std::int64_t count) {
  // Docks that draw the desktop entry's icon read the count there; the dot goes into the main
  // window's own icon.
  if (auto* docks = app.try_state<desktop::UnreadCount>(); docks != nullptr && docks->show) docks->show(count);
  auto main = app.window(ui::kMainWindowLabel);
  if (!main) return Json(nullptr);
  if (auto set = main->set_overlay_badge(count >= 1); !set) return fail(set.error());
  return Json(nullptr);
}

}  // namespace vl::toast
