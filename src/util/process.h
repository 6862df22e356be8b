// Starting programs that live on without the launcher: the game, and the launcher's successor
// after a self-update.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl {

// The glibc settings the launcher leaves in its environment for the web view's processes, which
// WebKit starts with that environment and which read it at their start: large blocks get pages
// of their own, given back when freed, instead of glibc's default that rises to the largest
// block freed so far (up to 32 MiB) and keeps the redraws' passing pixel buffers in the heap
// (about 4 MiB less for the web process at idle). Set only where the player set none.
inline constexpr std::string_view kWebProcessMallocName = "GLIBC_TUNABLES";
inline constexpr std::string_view kWebProcessMallocValue =
    "glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=262144";

// This process's environment for a program it starts (the game, a successor, anything that
// opens a file or an address): as it is, without the entry above when the launcher set it.
std::vector<std::string> child_environment();

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> argv;                // argv[0] included; empty: the program's path alone
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; none: child_environment()
  std::filesystem::path cwd;                    // empty: this process's working folder
};

// Starts the program in a session of its own, with default signal dispositions and an empty
// signal mask, and with none of this process's descriptors past standard input, output and
// error: it must not share the launcher's terminal group or event-loop signal set-up, nor keep
// its sockets, locks or log file open. Nobody waits for it here; the caller may reap it by the
// id answered. Fails with the OS error text.
Result<pid_t> spawn_detached(const SpawnRequest& request);

}  // namespace vl
