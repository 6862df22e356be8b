// What is installed on a branch compared with what the backend offers: the answer of
// check_for_update, tagged by "kind".
#pragma once

#include <optional>
#include <string>

#include "install/state.h"
#include "update/manifest.h"
#include "util/json_record.h"
#include "util/result.h"

namespace vl::update {

struct UpdateStatus {
  enum class Kind { UpToDate, UpdateAvailable, NotInstalled, NoReleaseYet, NetworkError };
  Kind kind = Kind::NotInstalled;
  std::optional<install::InstalledState> installed;
  std::optional<Manifest> manifest;
  std::string message;     // NetworkError: the UpdateError text
  std::string checked_at;  // UpToDate: when the check ran (RFC 3339)

  // {"kind": ..., then the keys of the kind}; compact when written.
  Json to_json() const;
};

// "up_to_date", "update_available", "not_installed", "no_release_yet", "network_error".
std::string_view kind_name(UpdateStatus::Kind kind);

// The status for a state (none: not installed) and the manifest check's outcome.
UpdateStatus classify_update(std::optional<install::InstalledState> state, UpdateResult<std::optional<Manifest>> check,
                             std::string checked_at);

// The check_for_update command's work for the effective branch of the settings: the status, or
// the install-state error text when the state file cannot be read.
Result<UpdateStatus> check_for_update();

}  // namespace vl::update
