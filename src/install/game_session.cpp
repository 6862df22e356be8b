#include "install/game_session.h"

#include <dirent.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "install/paths.h"
#include "util/fs.h"
#include "util/json_record.h"
#include "util/log.h"

namespace vl::install {

namespace {

struct GameSession {
  std::int64_t session = 0;        // the session id: the pid of its leader, the game itself
  std::uint64_t leader_start = 0;  // the leader's start time in clock ticks since boot
  std::string boot_id;             // the boot the times count from

  static const json::Record<GameSession>& record() {
    static const json::Record<GameSession> r("GameSession", {json::required("session", &GameSession::session),
                                                             json::required("leader_start", &GameSession::leader_start),
                                                             json::required("boot_id", &GameSession::boot_id)});
    return r;
  }
};

struct GameSessions {
  std::vector<GameSession> sessions;

  static const json::Record<GameSessions>& record() {
    static const json::Record<GameSessions> r("GameSessions", {json::required("sessions", &GameSessions::sessions)});
    return r;
  }
};

// What /proc/<pid>/stat says of one process.
struct ProcStat {
  char state = '?';
  std::int64_t session = -1;
  std::uint64_t start = 0;
};

std::optional<ProcStat> proc_stat(long pid) {
  auto file = fs::read_file(fmt::format("/proc/{}/stat", pid));
  if (file.outcome != fs::ReadOutcome::Ok) return std::nullopt;
  // The command name in parentheses may hold spaces and parentheses: the fields start after
  // the last ')'. Then: state, ppid, pgrp, session, ... and the start time as the 20th.
  const auto close = file.bytes.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(file.bytes).substr(close + 1);
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  ProcStat st;
  st.state = fields[0][0];
  st.session = std::strtoll(std::string(fields[3]).c_str(), nullptr, 10);
  st.start = std::strtoull(std::string(fields[19]).c_str(), nullptr, 10);
  return st;
}

std::string boot_id() {
  auto file = fs::read_file("/proc/sys/kernel/random/boot_id");
  if (file.outcome != fs::ReadOutcome::Ok) return {};
  std::string id = file.bytes;
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

bool alive(char state) { return state != 'Z' && state != 'X' && state != 'x'; }

// Every process but this one, by pid and its stat.
template <class Fn>
void for_each_process(Fn&& fn) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  const pid_t self = ::getpid();
  while (dirent* ent = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(ent->d_name, &end, 10);
    if (end == ent->d_name || *end != '\0' || pid == self) continue;
    auto st = proc_stat(pid);
    if (st && fn(pid, *st)) break;
  }
  ::closedir(proc);
}

// Whether the recorded session may still have members. A session id is a pid that the kernel
// does not hand out again while any process of that session lives; a leader that is alive with
// another start time is a new process that got the number after the game's session ended.
bool session_may_live(const GameSession& s, const std::string& boot) {
  if (s.boot_id != boot || s.session <= 0) return false;
  auto leader = proc_stat(static_cast<long>(s.session));
  return !leader || leader->session != s.session || leader->start == s.leader_start;
}

GameSessions read_sessions(Branch branch) {
  auto file = fs::read_file(game_session_path(branch));
  if (file.outcome != fs::ReadOutcome::Ok) return {};
  auto sessions = json::decode<GameSessions>(file.bytes);
  return sessions ? std::move(sessions).value() : GameSessions{};
}

std::mutex& session_file_lock() {
  static std::mutex mu;
  return mu;
}

}  // namespace

Status record_game_session(Branch branch, pid_t leader) {
  auto st = proc_stat(leader);
  if (!st) return fail(fmt::format("the game (pid {}) cannot be examined", leader));
  const std::string boot = boot_id();
  std::lock_guard lk(session_file_lock());
  GameSessions kept;
  std::vector<std::int64_t> live;
  for_each_process([&](long, const ProcStat& p) {
    if (alive(p.state)) live.push_back(p.session);
    return false;
  });
  for (auto& s : read_sessions(branch).sessions) {
    if (s.session == leader || !session_may_live(s, boot)) continue;
    if (std::find(live.begin(), live.end(), s.session) != live.end()) kept.sessions.push_back(std::move(s));
  }
  kept.sessions.push_back(GameSession{leader, st->start, boot});
  const auto path = game_session_path(branch);
  if (auto made = fs::create_dirs(path.parent_path()); !made) return made;
  if (auto written = fs::write_file_atomic(path, json::write_pretty(json::encode(kept))); !written) {
    return fail(written.error().os_error);
  }
  return {};
}

std::optional<pid_t> game_process(Branch branch, const std::filesystem::path& dir) {
  const std::string boot = boot_id();
  std::vector<std::int64_t> sessions;
  for (const auto& s : read_sessions(branch).sessions) {
    if (session_may_live(s, boot)) sessions.push_back(s.session);
  }
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(dir, ec);
  const std::string root = ec ? std::string() : canonical.string();
  auto inside = [&](const std::filesystem::path& p) {
    const std::string s = p.string();
    return !root.empty() && (s == root || s.rfind(root + "/", 0) == 0);
  };
  std::optional<pid_t> found;
  for_each_process([&](long pid, const ProcStat& p) {
    if (!alive(p.state)) return false;
    bool ours = std::find(sessions.begin(), sessions.end(), p.session) != sessions.end();
    if (!ours) {
      std::error_code lec;
      auto exe = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), lec);
      ours = !lec && inside(exe);
    }
    if (ours) found = static_cast<pid_t>(pid);
    return ours;
  });
  return found;
}

}  // namespace vl::install
