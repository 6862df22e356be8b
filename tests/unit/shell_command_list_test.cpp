// The launcher's whole command list, checked against the table the dispatch answers from: a
// command that a module forgot to register, registered under another name, or that answers on
// the wrong thread shows here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/dispatch.h"
#include "shell/command_list.h"

using namespace vl;

// Compares a handwritten list with the registered command table in both directions. The first loop
// looks up the listed names and checks how their commands run, collecting the names in a set as it
// goes. The second loop walks the table's own names against that set, so a command added to the
// table without a row here fails as well. Adding, renaming or removing a command, or changing how
// it runs, therefore needs the matching change in this list.
TEST(CommandList, TheTableHoldsExactlyTheListedCommands) {
  struct Case {
    const char* name;
    Runs runs;
  } cases[] = {
      // settings
      {"set_close_to_tray", Runs::AtOnce},
      {"set_notifications_enabled", Runs::AtOnce},
      {"set_launch_at_login", Runs::AtOnce},
      {"is_launch_at_login", Runs::AtOnce},
      {"get_notification_settings", Runs::AtOnce},
      {"is_dev_mode_available", Runs::Task},
      {"is_dev_mode_unlocked", Runs::Task},
      {"unlock_dev_mode", Runs::Task},
      {"lock_dev_mode", Runs::Task},
      {"get_branch", Runs::Task},
      {"set_branch", Runs::Task},
      // telemetry and server status
      {"track_launcher_event", Runs::Task},
      {"check_server_status", Runs::Task},
      // shell
      {"set_active_locale", Runs::AtOnce},
      // install maintenance
      {"open_logs_folder", Runs::Task},
      {"open_install_folder", Runs::Task},
      {"reset_launcher_state", Runs::Task},
      {"uninstall_game", Runs::Task},
      {"verify_install", Runs::Task},
      // launch
      {"launch_game", Runs::Task},
      {"get_playtime_stats", Runs::AtOnce},
      // game update
      {"check_for_update", Runs::Task},
      {"get_platform", Runs::Task},
      {"start_update", Runs::Task},
      // launcher self-update
      {"check_launcher_update", Runs::Task},
      {"apply_launcher_update", Runs::Task},
      // player accounts
      {"player_logout", Runs::Task},
      {"get_player_session", Runs::Task},
      {"list_player_accounts", Runs::Task},
      {"remove_player_account", Runs::Task},
      {"switch_player_account", Runs::Task},
      {"player_login", Runs::Task},
      {"refresh_player_profiles", Runs::Task},
      // chat
      {"is_chat_available", Runs::Task},
      {"chat_send", Runs::Task},
      {"chat_history", Runs::Task},
      {"chat_conversations", Runs::Task},
      {"chat_social", Runs::Task},
      {"chat_ack", Runs::Task},
      // news and the push feed
      {"fetch_news", Runs::Task},
      {"refresh_push_feed", Runs::Task},
      {"ack_push_seen", Runs::AtOnce},
      {"clear_push_notifications", Runs::AtOnce},
      {"mute_category", Runs::AtOnce},
      {"unmute_category", Runs::AtOnce},
      // toasts, alerts and the unread badge
      {"toast_window_ready", Runs::AtOnce},
      {"show_toast_window", Runs::AtOnce},
      {"hide_toast_window", Runs::AtOnce},
      {"focus_main_from_toast", Runs::AtOnce},
      {"take_pending_chat_peer", Runs::AtOnce},
      {"set_unread_badge", Runs::AtOnce},
      {"notify_chat_message", Runs::Task},
      {"notify_alerts_enabled", Runs::Task},
      {"send_test_notification", Runs::Task},
  };
  const CommandTable& table = shell::launcher_commands();
  // Filled by the first loop and read by the second, so the loops cannot change places.
  std::set<std::string> listed;
  for (const auto& c : cases) {
    // insert reports false for a name already present. Without this check a row pasted twice would
    // go unnoticed, since both copies would be found in the table.
    EXPECT_TRUE(listed.insert(c.name).second) << c.name << " is listed twice";
    const Command* command = table.find(c.name);
    // Stops the test at the first missing command, because the lines below read through the
    // pointer.
    ASSERT_NE(command, nullptr) << c.name << " is listed but not in the table";
    // The key used for the lookup and the name stored in the command must agree.
    EXPECT_EQ(command->name, c.name);
    EXPECT_EQ(command->runs, c.runs) << c.name;
  }
  // The count in a set is 0 or 1, so 0 means that the table knows a command the list lacks.
  for (const auto& name : table.names()) EXPECT_EQ(listed.count(name), 1u) << name << " is in the table but not listed";
}
