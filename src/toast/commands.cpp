#include "toast/commands.h"

#include "commands/table.h"
#include "toast/alerts.h"
#include "toast/toast.h"

namespace vl::toast {

void register_commands(CommandTable& t) {
  // The pop-up page's calls: on the main thread, answered at once.
  t.add(make_command<>("toast_window_ready", Runs::AtOnce, {},
                       [](desktop::App& app) -> Result<Json> { return toast_window_ready(app); }));
  t.add(make_command<double, double>("show_toast_window", Runs::AtOnce, {"width", "height"},
                                     [](desktop::App& app, double width, double height) -> Result<Json> {
                                       show_toast_window(app, width, height);
                                       return Json(nullptr);
                                     }));
  t.add(make_command<>("hide_toast_window", Runs::AtOnce, {}, [](desktop::App& app) -> Result<Json> {
    hide_toast_window(app);
    return Json(nullptr);
  }));
  t.add(make_command<std::optional<std::int64_t>>(
      "focus_main_from_toast", Runs::AtOnce, {"peerId"},
      [](desktop::App& app, std::optional<std::int64_t> peer) { return focus_main_from_toast(app, peer); }));
  t.add(make_command<>("take_pending_chat_peer", Runs::AtOnce, {},
                       [](desktop::App& app) { return take_pending_chat_peer(app); }));
  t.add(make_command<std::int64_t>("set_unread_badge", Runs::AtOnce, {"count"}, set_unread_badge));
  // The alerts read the settings and may have to build the pop-up: tasks.
  t.add(make_command<std::int64_t>("notify_chat_message", Runs::Task, {"peerId"}, notify_chat_message));
  t.add(make_command<std::string, std::string>(
      "notify_alerts_enabled", Runs::Task, {"title", "body"},
      [](desktop::App& app, std::string title, std::string body) { return notify_alerts_enabled(app, title, body); }));
  t.add(make_command<std::string, std::string>(
      "send_test_notification", Runs::Task, {"title", "body"},
      [](desktop::App& app, std::string title, std::string body) { return send_test_notification(app, title, body); }));
}

}  // namespace vl::toast
