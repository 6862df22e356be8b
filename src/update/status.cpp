/*
 * Compares a branch's install state with the manifest check and shapes the answer as JSON tagged
 * by kind. check_for_update gathers the inputs, classify_update picks the kind without doing I/O,
 * and to_json writes the keys that belong to that kind.
 */
#include "update/status.h"

#include "install/state.h"
#include "settings/settings.h"
#include "util/log.h"
#include "util/time_text.h"

namespace vl::update {

std::string_view kind_name(UpdateStatus::Kind kind) {
  switch (kind) {
    case UpdateStatus::Kind::UpToDate:
      return "up_to_date";
    case UpdateStatus::Kind::UpdateAvailable:
      return "update_available";
    case UpdateStatus::Kind::NotInstalled:
      return "not_installed";
    case UpdateStatus::Kind::NoReleaseYet:
      return "no_release_yet";
    case UpdateStatus::Kind::NetworkError:
      return "network_error";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new kind is left out.
  return "network_error";
}

Json UpdateStatus::to_json() const {
  // A missing value is written as null, so the key is present either way.
  auto state_json = [this] { return installed ? json::encode(*installed) : Json(nullptr); };
  auto manifest_json = [this] { return manifest ? json::encode(*manifest) : Json(nullptr); };
  Json o = Json::object();
  o["kind"] = std::string(kind_name(kind));
  switch (kind) {
    case Kind::UpToDate:
      o["installed_version"] = installed ? installed->installed_version : std::string();
      o["installed_path"] = installed ? installed->installed_path : std::string();
      o["checked_at"] = checked_at;
      o["manifest"] = manifest_json();
      break;
    case Kind::UpdateAvailable:
      o["installed"] = state_json();
      o["manifest"] = manifest_json();
      break;
    case Kind::NotInstalled:
      o["manifest"] = manifest_json();
      break;
    case Kind::NoReleaseYet:
      o["installed"] = state_json();
      break;
    case Kind::NetworkError:
      o["message"] = message;
      o["installed"] = state_json();
      break;
  }
  return o;
}

UpdateStatus classify_update(std::optional<install::InstalledState> state, UpdateResult<std::optional<Manifest>> check,
                             std::string checked_at) {
  UpdateStatus s;
  s.installed = std::move(state);
  // Every failed check lands here, a rejected token or a platform mismatch included. It must come
  // before value() below, which needs a successful result.
  if (!check) {
    s.kind = UpdateStatus::Kind::NetworkError;
    s.message = check.error().text();
    return s;
  }
  s.manifest = std::move(check).value();
  // Tested before the manifest, so nothing installed and no release gives NotInstalled with a null
  // manifest.
  if (!s.installed) {
    s.kind = UpdateStatus::Kind::NotInstalled;
  } else if (!s.manifest) {
    // Versions are compared as text for equality, not order: installed "1.10.0" against an offered
    // "1.9.0" is UpdateAvailable.
    s.kind = UpdateStatus::Kind::NoReleaseYet;
  } else if (s.installed->installed_version == s.manifest->version) {
    s.kind = UpdateStatus::Kind::UpToDate;
    s.checked_at = std::move(checked_at);
  } else {
    s.kind = UpdateStatus::Kind::UpdateAvailable;
  }
  return s;
}

Result<UpdateStatus> check_for_update() {
  auto log = log::get(log::kCore);
  const auto settings = settings::load_settings();
  const Branch branch = effective_branch(settings);
  const auto token = branch_access_token(branch);
  log->info("check_for_update: invoked (branch={}, dev_mode_unlocked={})", branch_name(branch),
            settings.dev_mode_unlocked);

  // Read before the request, so an unreadable state file ends the command without network traffic.
  auto state = install::read_state(branch);
  if (!state) return fail(state.error().text());

  auto check = check_manifest(token, platform_id(), branch);
  // A failed check is only logged here; the command still succeeds, with a NetworkError status
  // that keeps the installed state.
  if (!check) log->warn("check_for_update: network error: {}", check.error().text());
  // The check's time, taken once the answer is in.
  auto status = classify_update(std::move(state).value(), std::move(check), now_rfc3339());
  log->info("check_for_update: result kind={}", kind_name(status.kind));
  return status;
}

}  // namespace vl::update
