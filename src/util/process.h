// Starting programs that live on without the launcher: the game, and the launcher's successor
// after a self-update.
#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl {

// What the launcher leaves in its environment for the web view's processes, which WebKit starts
// with that environment and which read it at their start. Each is set only where the player set
// none (set_web_process_environment, before any thread starts).
struct WebProcessSetting {
  std::string_view name;
  std::string_view value;
};
inline constexpr std::array<WebProcessSetting, 2> kWebProcessSettings{{
    // glibc: large blocks get pages of their own, given back when freed, instead of the default
    // threshold that rises to the largest block freed so far (up to 32 MiB) and keeps the
    // redraws' passing pixel buffers in the heap (about 4 MiB less for the web process at idle).
    {"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=262144"},
    // JavaScriptCore without its compilers: the page's script mostly runs once (the first
    // render) or now and then (a drift step, an answer), which the interpreter runs anyway, and
    // the compilers' code and working memory cost the web process about 9 MiB at idle; the first
    // paint comes no later without them. Script of pages in the in-app browser's frame runs
    // slower.
    {"JSC_useJIT", "0"},
}};

// Puts each of kWebProcessSettings into this process's environment where it has no such name.
void set_web_process_environment();

// This process's environment for a program it starts (the game, a successor, anything that
// opens a file or an address): as it is, without the entries above where the launcher set them.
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
