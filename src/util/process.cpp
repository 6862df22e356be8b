/*
 * Starts detached programs and manages the environment entries meant for the web view's processes.
 * set_web_process_environment puts them into this process, and child_environment leaves them out
 * of the copy a started program gets, unless the request brings its own environment.
 * spawn_detached prepares the argument and environment arrays and the child's set-up, then makes a
 * single posix_spawn call.
 */
#include "util/process.h"

#include <signal.h>
#include <spawn.h>

#include <algorithm>

#include "util/fs.h"

extern char** environ;

namespace vl {

namespace {

// Pointers into the texts, ended by a null pointer, as exec wants them.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  // The pointers stay valid only while texts lives on unchanged, so the caller keeps it until the
  // spawn is done.
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attribute and file-action objects, destroyed when they go.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A copy would destroy the same objects twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

void set_web_process_environment() {
  for (const auto& setting : kWebProcessSettings) {
    const std::string name(setting.name);
    const std::string value(setting.value);
    ::setenv(name.c_str(), value.c_str(), 0);
  }
}

std::vector<std::string> child_environment() {
  std::vector<std::string> own;
  own.reserve(kWebProcessSettings.size());
  for (const auto& setting : kWebProcessSettings) {
    own.push_back(std::string(setting.name) + "=" + std::string(setting.value));
  }
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // Whole entries are compared, so a player's own JSC_useJIT=1 is passed on while JSC_useJIT=0
    // is left out.
    if (std::find(own.begin(), own.end(), *e) == own.end()) env.emplace_back(*e);
  }
  return env;
}

Result<pid_t> spawn_detached(const SpawnRequest& request) {
  std::vector<std::string> args = request.argv;
  if (args.empty()) args.push_back(request.program.string());
  std::vector<char*> argv = c_strings(args);
  std::vector<std::string> env_texts = request.env ? *request.env : child_environment();
  std::vector<char*> envp = c_strings(env_texts);

  SpawnSetup s;
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, request.cwd.c_str());
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  // A blocked or ignored signal stays so across exec, so the child's mask and dispositions are
  // both reset.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  // The mask and the default set take effect only with their flags given here.
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, request.program.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail(fs::os_error_text(rc));
  return pid;
}

}  // namespace vl
