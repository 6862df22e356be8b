// Starting programs that live on without the launcher: the game, and the launcher's successor
// after a self-update.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace vl {

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> argv;                // argv[0] included; empty: the program's path alone
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; none: this process's own
  std::filesystem::path cwd;                    // empty: this process's working folder
};

// Starts the program in a session of its own, with default signal dispositions and an empty
// signal mask, and with none of this process's descriptors past standard input, output and
// error: it must not share the launcher's terminal group or event-loop signal set-up, nor keep
// its sockets, locks or log file open. Nobody waits for it here; the caller may reap it by the
// id answered. Fails with the OS error text.
Result<pid_t> spawn_detached(const SpawnRequest& request);

}  // namespace vl
