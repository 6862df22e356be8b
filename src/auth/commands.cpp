#include "auth/commands.h"

#include "auth/accounts.h"
#include "auth/login.h"
#include "commands/table.h"
#include "settings/settings.h"
#include "telemetry/telemetry.h"

namespace vl::auth {

namespace {

Branch settings_branch() { return effective_branch(settings::load_settings()); }

Json summary_or_null(const std::optional<AccountSummary>& s) { return s ? json::encode(*s) : Json(nullptr); }

Result<Json> answer(Result<std::optional<AccountSummary>> r) {
  if (!r) return fail(r.error());
  return summary_or_null(*r);
}

Json list_json(const std::vector<AccountListEntry>& list) { return json::encode(list); }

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

Result<Json> login(desktop::App& app, std::string email, std::string password) {
  auto r = player_login(app, email, password);
  if (!r) return fail(r.error());
  return json::encode(*r);
}

Result<Json> refresh_profiles(desktop::App& app) {
  auto r = refresh_player_profiles(app);
  if (!r) return fail(r.error());
  return list_json(*r);
}

}  // namespace

void register_commands(CommandTable& t) {
  t.add(make_command<>("player_logout", Runs::AtOnce, {}, player_logout));
  t.add(make_command<>("get_player_session", Runs::AtOnce, {}, get_player_session));
  t.add(make_command<>("list_player_accounts", Runs::AtOnce, {}, list_player_accounts));
  t.add(make_command<std::int64_t>("remove_player_account", Runs::AtOnce, {"playerId"}, remove_player_account));
  t.add(make_command<std::int64_t>("switch_player_account", Runs::AtOnce, {"playerId"}, switch_player_account));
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
