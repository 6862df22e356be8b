#include "auth/commands.h"

#include "auth/accounts.h"
#include "auth/login.h"
#include "commands/table.h"
#include "settings/settings.h"
#include "telemetry/telemetry.h"
#include "util/log.h"
#include "util/page_ids.h"

namespace vl::auth {

namespace {

Branch settings_branch() { return effective_branch(settings::load_settings()); }

// An account whose id the page would round is never shown to it (util/page_ids.h): the page
// could neither switch to it nor remove it, and a rounded id could name another account.
bool shown(std::int64_t player_id) {
  if (page_safe_id(player_id)) return true;
  log::get(log::kAuth)->warn("auth: account {} left out of the page: id beyond what the page holds exactly", player_id);
  return false;
}

Json summary_or_null(const std::optional<AccountSummary>& s) {
  return s && shown(s->player_id) ? json::encode(*s) : Json(nullptr);
}

Result<Json> answer(Result<std::optional<AccountSummary>> r) {
  if (!r) return fail(r.error());
  return summary_or_null(*r);
}

Json list_json(std::vector<AccountListEntry> list) {
  std::erase_if(list, [](const AccountListEntry& e) { return !shown(e.player_id); });
  return json::encode(list);
}

Result<Json> player_logout(desktop::App& app) { return answer(logout_current(app, settings_branch())); }

Result<Json> get_player_session(desktop::App& app) { return summary_or_null(current_session(app, settings_branch())); }

Result<Json> list_player_accounts(desktop::App& app) { return list_json(list_accounts(app, settings_branch())); }

Result<Json> remove_player_account(desktop::App& app, std::int64_t player_id) {
  return answer(remove_account(app, settings_branch(), player_id));
}

Result<Json> switch_player_account(desktop::App& app, std::int64_t player_id) {
  auto r = switch_active_account(app, settings_branch(), player_id);
  if (!r) return fail(r.error());
  return json::encode(*r);
}

Result<Json> login(desktop::App& app, const std::string& email, const std::string& password) {
  auto r = player_login(app, email, password);
  if (!r) return fail(r.error());
  return json::encode(*r);
}

Result<Json> refresh_profiles(desktop::App& app) {
  auto r = refresh_player_profiles(app);
  if (!r) return fail(r.error());
  return list_json(std::move(*r));
}

}  // namespace

void register_commands(CommandTable& t) {
  // Every account command reads the secure storage, which may be slow to answer or not answer
  // at all: they run as tasks, so that the main thread (windows, every other reply) never waits.
  t.add(make_command<>("player_logout", Runs::Task, {}, player_logout));
  t.add(make_command<>("get_player_session", Runs::Task, {}, get_player_session));
  t.add(make_command<>("list_player_accounts", Runs::Task, {}, list_player_accounts));
  t.add(make_command<std::int64_t>("remove_player_account", Runs::Task, {"playerId"}, remove_player_account));
  t.add(make_command<std::int64_t>("switch_player_account", Runs::Task, {"playerId"}, switch_player_account));
  t.add(make_command<std::string, std::string>("player_login", Runs::Task, {"email", "password"}, login));
  t.add(make_command<>("refresh_player_profiles", Runs::Task, {}, refresh_profiles));
}

void provide_signed_in_player(desktop::App& app) {
  telemetry::set_player_lookup(app, [&app](Branch branch) -> std::optional<std::int64_t> {
    if (auto s = current_session(app, branch)) return s->player_id;
    return std::nullopt;
  });
}

}  // namespace vl::auth
