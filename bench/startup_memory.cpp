// Start-up time and idle memory of the launcher against the floor of its platform: a bare
// WebKitGTK window (bench_bare_webview: one GTK window, one web view, a trivial inline page).
// Both run under one Xvfb with openbox, each in its own D-Bus session with a private home, the
// launcher against a loopback dev backend (so nothing leaves the machine) with both of its
// windows (the main window and the hidden toast window).
//
// For each program and round it measures, from just before exec:
//   - load finished: the main page's load-changed FINISHED (the launcher's test hook line
//     "VANTOREL_TEST_LOADED main", the bare window's "BARE_LOADED");
//   - first paint: the page has rendered and two animation frames have passed (a probe in the
//     page; for the launcher the React root must have content first);
// then the CPU time used while the page settles (the first seconds after the paint: pictures
// decoded, fonts and the first answers loaded), and over the idle wait after it the CPU time
// and, at its end, the PSS and the private memory (from /proc/<pid>/smaps_rollup) summed over
// every process the program started: the UI process and its WebKit children (web and network processes), not the
// D-Bus daemon of its session. It prints the medians, each program's figures and the ratios.
//
// Both sides get the same fixed conditions: one shader cache folder that the warm-up start of
// each fills, and for the launcher a page clock fixed on one day of the year (through the test
// hooks' start script), so that every round shows the same hero picture rather than the day's.
//
//   bench_startup_memory [--rounds N] [--settle-seconds S] [--idle-seconds S] [--reduced-motion]
//                        [--launcher PATH] [--bare PATH] [--keep-env] [--screenshots [DIR]]
//   (default 5 rounds, 5 s settle, 20 s idle)
// --reduced-motion turns GTK's animations off for both programs, which the web view passes to the
// pages as prefers-reduced-motion (the launcher's hero picture then stands still).
// --screenshots starts only the launcher and writes the hero card at 0, 10 and 20 s of its drift
// as hero-pan-00s.png, hero-pan-10s.png and hero-pan-20s.png into DIR (default: the folder of
// this program), with the pose the page reported for each.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "support/child_process.h"
#include "support/dev_backend.h"
#include "support/release_backend.h"
#include "support/settings_env.h"
#include "util/log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- processes ----------------------------------------------------------------------------------

// A started program in a process group of its own, its standard output and error read as lines
// with the time each arrived.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env, int fd3 = -1) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    started_ = Clock::now();
    try {
      pid_ = vl::test::spawn_in_own_group(argv, env, fds[1], fd3);
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw;
    }
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
  }
  ~Process() {
    stop();
    if (reader_.joinable()) reader_.join();
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

  // Waits for the program to end; false on time-out.
  bool wait(std::chrono::milliseconds timeout) {
    for (auto until = Clock::now() + timeout; !reap();) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // When the first line holding marker arrived, waiting up to timeout for it. Anywhere in the
  // line: the session's D-Bus daemon writes to the same pipe and its messages may run into ours.
  std::optional<Clock::time_point> wait_line(const std::string& marker, std::chrono::seconds timeout) {
    std::unique_lock lk(mu_);
    auto found = [&]() -> std::optional<Clock::time_point> {
      for (const auto& [t, line] : lines_) {
        if (line.find(marker) != std::string::npos) return t;
      }
      return std::nullopt;
    };
    auto deadline = Clock::now() + timeout;
    while (true) {
      if (auto t = found()) return t;
      if (closed_ || cv_.wait_until(lk, deadline) == std::cv_status::timeout) return found();
    }
  }

  // The text of the last line holding marker so far, after the marker.
  std::optional<std::string> last_line(const std::string& marker) const {
    std::lock_guard lk(mu_);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      if (auto at = it->second.find(marker); at != std::string::npos) return it->second.substr(at + marker.size());
    }
    return std::nullopt;
  }

  std::string output() const {
    std::lock_guard lk(mu_);
    std::string out;
    for (const auto& [t, line] : lines_) out += line + "\n";
    return out;
  }

  void stop() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 250 && !reap(); ++i) std::this_thread::sleep_for(20ms);
    ::kill(-pid_, SIGKILL);
    while (!reap()) std::this_thread::sleep_for(20ms);
  }

 private:
  bool reap() {
    if (reaped_) return true;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  }

  void read_lines(int fd) {
    std::string pending;
    char buf[4096];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      const auto now = Clock::now();
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard lk(mu_);
          lines_.emplace_back(now, pending.substr(0, nl));
        }
        pending.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    ::close(fd);
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point started_;
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
  bool closed_ = false;
};

std::string run_capture(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  Process p(argv, env);
  (void)p.wait(30s);
  std::this_thread::sleep_for(20ms);  // the last output reaches the reader
  return p.output();
}

// ---- the X server ---------------------------------------------------------------------------------

class Display {
 public:
  Display() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients.
    xvfb_ = std::make_unique<Process>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                               "1600x1200x24", "-nolisten", "tcp", "-noreset"},
                                      std::map<std::string, std::string>{}, fds[1]);
    ::close(fds[1]);
    const std::string number = vl::test::read_first_line(fds[0], 30s);
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    name_ = ":" + number;
    wm_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"},
                                    std::map<std::string, std::string>{{"DISPLAY", name_}});
    for (int i = 0; i < 200; ++i) {
      if (run_capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", name_}}).find("window id") !=
          std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> wm_;
  std::string name_;
};

// ---- memory ---------------------------------------------------------------------------------------

struct ProcMemory {
  pid_t pid;
  std::string name;
  long pss_kib;
  long private_kib;  // pages no other process maps
  long anon_kib;     // anonymous memory: the program's own data, whoever else maps its libraries
  long long cpu_ticks;
};

std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  std::getline(in, s);
  return s;
}

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  char state;
  long ppid;
  if (!(rest >> state >> ppid)) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

// User and system CPU time of a process so far, in clock ticks.
long long cpu_ticks_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// PSS, private memory (USS) and anonymous memory. PSS shares each library page among every
// process on the machine that maps it, and a page another process maps is no longer private,
// so both fall by tens of MiB while any other WebKit program runs (a test suite, another
// bench): compare them only between rounds with the same count of such programs, which each
// round prints. Anonymous memory does not depend on other programs.
struct Kib {
  long pss = 0, priv = 0, anon = 0;
};
Kib memory_kib_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Kib k;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Pss:", 0) == 0) k.pss = std::atol(line.c_str() + 4);
    if (line.rfind("Anonymous:", 0) == 0) k.anon = std::atol(line.c_str() + 10);
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      k.priv += std::atol(line.c_str() + line.find(':') + 1);
  }
  return k;
}

// Processes outside the measured ones that map WebKit's library, and so share its pages.
int other_webkit_processes(const std::vector<ProcMemory>& measured) {
  std::set<pid_t> ours;
  for (const auto& m : measured) ours.insert(m.pid);
  int count = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit) || ours.count(std::atoi(n.c_str()))) continue;
    std::ifstream maps(e.path() / "maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.find("libwebkit2gtk") != std::string::npos) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Every process below root, the D-Bus session's own programs left out.
std::vector<ProcMemory> tree_memory(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
    pid_t pid = std::atoi(n.c_str());
    if (auto pp = parent_of(pid)) children[*pp].push_back(pid);
  }
  std::vector<ProcMemory> out;
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    const std::string name = comm_of(p);
    // The session's daemon and the services it activated (the accessibility bus) belong to the
    // session, not to the program; dbus-run-session itself only waits. Names are cut at 15.
    if (name == "dbus-daemon") continue;
    for (pid_t c : children[p]) todo.push_back(c);
    if (name.rfind("dbus-run-sessio", 0) == 0) continue;
    const Kib k = memory_kib_of(p);
    out.push_back({p, name, k.pss, k.priv, k.anon, cpu_ticks_of(p)});
  }
  return out;
}

// ---- one run --------------------------------------------------------------------------------------

struct Sample {
  double loaded_ms = 0, painted_ms = 0;
  long pss_kib = 0, private_kib = 0, anon_kib = 0;
  int others = 0;                 // other WebKit programs on the machine at the end
  double settle_cpu_percent = 0;  // of one core, over the settle wait
  double idle_cpu_percent = 0;    // of one core, over the idle wait
  std::vector<ProcMemory> processes;
  std::map<pid_t, double> idle_cpu_by_pid;
};

struct Program {
  std::string title;
  std::string path;
  std::string loaded_prefix, painted_prefix;
  std::map<std::string, std::string> env;
};

fs::path make_home(bool reduced_motion) {
  std::string tmpl = (fs::temp_directory_path() / "vl-bench-startup-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  fs::path root = tmpl;
  for (const char* sub : {"home", "data", "config", "cache", "run"}) fs::create_directories(root / sub);
  ::chmod((root / "run").c_str(), 0700);
  if (reduced_motion) {
    // GTK's animation switch is what the web view reports to pages as prefers-reduced-motion.
    fs::create_directories(root / "config" / "gtk-3.0");
    std::ofstream(root / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
  }
  // The first-run question is answered already: no dialog window beside the page.
  vl::test::ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  auto stored = vl::settings::update_settings([](vl::settings::LauncherSettings& s) { s.first_run_prompted = true; });
  if (!stored) throw std::runtime_error("cannot prepare the settings: " + stored.error().text());
  return root;
}

std::string fmt_others(int others) {
  return "  (" + std::to_string(others) + " other WebKit program" + (others == 1 ? "" : "s") +
         " running: PSS and private memory read low)";
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Options {
  int rounds = 5;
  std::chrono::seconds settle{5};
  std::chrono::seconds idle{20};
  bool keep = false;
  bool reduced_motion = false;
  fs::path shader_cache;
};

// The page's clock for the launcher: noon on 2 January of the bench's year, running on from
// there, so that the hero card always picks the picture of day 2.
constexpr const char* kFixedClockScript = R"JS(
(() => {
  const RealDate = Date;
  const offset = new RealDate(new RealDate().getFullYear(), 0, 2, 12, 0, 0).getTime() - RealDate.now();
  const now = () => RealDate.now() + offset;
  globalThis.Date = new Proxy(RealDate, {
    construct: (target, args, newTarget) => Reflect.construct(target, args.length ? args : [now()], newTarget),
    apply: () => new RealDate(now()).toString(),
    get: (target, key, receiver) => (key === "now" ? now : Reflect.get(target, key, receiver)),
  });
})();
)JS";
// Day 2's picture, at the size the card of the bench's window (1120 pixels wide, one device pixel
// per CSS pixel) loads: the narrower of the two.
constexpr const char* kPinnedPicture = "/brand/hero-3-1280.png";

// Screenshots only: every change of the hero picture's pose once the picture is shown goes to
// the console (standard output under the test hooks), with the card's place in the window.
constexpr const char* kPoseReportScript = R"JS(
(() => {
  let last = null;
  new MutationObserver(() => {
    const el = document.querySelector("[data-hero-background]");
    const shown = el && el.style.backgroundImage !== "" && el.style.backgroundImage !== "none";
    if (!shown || el.style.transform === last) return;
    last = el.style.transform;
    const r = el.parentElement.getBoundingClientRect();
    console.log("VANTOREL_BENCH_POSE " + JSON.stringify({ src: el.dataset.heroBackground, transform: last, x: r.x, y: r.y, width: r.width, height: r.height }));
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });
})();
)JS";

// The CPU time the tree used between two listings, in per cent of one core over seconds.
double cpu_percent(const std::vector<ProcMemory>& before, const std::vector<ProcMemory>& after, double seconds,
                   std::map<pid_t, double>* by_pid = nullptr) {
  std::map<pid_t, long long> start;
  for (const auto& m : before) start[m.pid] = m.cpu_ticks;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  long long ticks = 0;
  for (const auto& m : after) {
    const long long used = m.cpu_ticks - start[m.pid];
    ticks += used;
    if (by_pid != nullptr && seconds > 0) (*by_pid)[m.pid] = 100.0 * static_cast<double>(used) / tick / seconds;
  }
  return seconds > 0 ? 100.0 * static_cast<double>(ticks) / tick / seconds : 0;
}

std::map<std::string, std::string> run_env(const Program& prog, const Display& display, const fs::path& root,
                                           const Options& o, bool report_poses) {
  std::map<std::string, std::string> env = {
      {"DISPLAY", display.name()},
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
      {"XDG_RUNTIME_DIR", (root / "run").string()},
      {"NO_AT_BRIDGE", "1"},
      {"LANGUAGE", "en"},
      {"MESA_SHADER_CACHE_DIR", o.shader_cache.string()},
  };
  for (const auto& [k, v] : prog.env) env[k] = v;
  if (prog.env.count("VANTOREL_TEST_HOOKS")) {
    const fs::path start = root / "start.js";
    std::ofstream(start) << kFixedClockScript << (report_poses ? kPoseReportScript : "");
    env["VANTOREL_TEST_START_SCRIPT"] = start.string();
  }
  if (prog.env.count("VANTOREL_TEST_SCRIPT")) {
    // The launcher's paint probe: the React root has content, then two animation frames.
    const fs::path script = root / "probe.js";
    std::ofstream(script) << R"JS(
      if (label !== "main") return null;
      const root = () => document.getElementById("root");
      while (!(root() && root().childElementCount > 0)) await new Promise((r) => setTimeout(r, 5));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;
    )JS";
    env["VANTOREL_TEST_SCRIPT"] = script.string();
  }
  return env;
}

std::optional<Sample> measure(const Program& prog, const Display& display, std::chrono::seconds settle,
                              std::chrono::seconds idle, const Options& o) {
  const fs::path root = make_home(o.reduced_motion);
  const auto env = run_env(prog, display, root, o, false);
  std::optional<Sample> sample;
  {
    Process p({"dbus-run-session", "--", prog.path}, env);
    auto loaded = p.wait_line(prog.loaded_prefix, 120s);
    auto painted = p.wait_line(prog.painted_prefix, 120s);
    if (!loaded || !painted) {
      std::fprintf(stderr, "%s: no %s within 120 s; its output:\n%s\n", prog.title.c_str(), loaded ? "paint" : "load",
                   p.output().c_str());
    } else {
      Sample s;
      s.loaded_ms = ms_between(p.started(), *loaded);
      s.painted_ms = ms_between(p.started(), *painted);
      auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
      const auto at_paint = tree_memory(p.pid());
      const auto settle_start = Clock::now();
      std::this_thread::sleep_for(settle);
      const auto at_settled = tree_memory(p.pid());
      s.settle_cpu_percent = cpu_percent(at_paint, at_settled, seconds_since(settle_start));
      const auto idle_start = Clock::now();
      std::this_thread::sleep_for(idle);
      s.processes = tree_memory(p.pid());
      s.idle_cpu_percent = cpu_percent(at_settled, s.processes, seconds_since(idle_start), &s.idle_cpu_by_pid);
      for (const auto& m : s.processes) {
        s.pss_kib += m.pss_kib;
        s.private_kib += m.private_kib;
        s.anon_kib += m.anon_kib;
      }
      s.others = other_webkit_processes(s.processes);
      sample = s;
    }
  }
  std::error_code ec;
  if (!o.keep) fs::remove_all(root, ec);
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string default_path(const char* built_in) { return built_in != nullptr ? built_in : ""; }

// The pose line's number after "key":, or nan.
double json_number(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  return at == std::string::npos ? std::nan("") : std::atof(json.c_str() + at + key.size() + 3);
}
std::string json_text(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  const auto from = at + key.size() + 4;
  return json.substr(from, json.find('"', from) - from);
}

// The launcher alone, its hero card written as PNGs at 0, 10 and 20 s. Time 0 is the first pose
// with the picture shown (the drift began when the card mounted, a moment before the picture
// was decoded); each PNG is taken half a second after its time, with the last pose set by then.
int take_screenshots(const Program& prog, const Display& display, const Options& o, const fs::path& dir) {
  const fs::path root = make_home(o.reduced_motion);
  Process p({"dbus-run-session", "--", prog.path}, run_env(prog, display, root, o, true));
  const std::string marker = "VANTOREL_BENCH_POSE ";
  const auto first = p.wait_line(marker, 120s);
  if (!first || !p.wait_line(prog.painted_prefix, 120s)) {
    std::fprintf(stderr, "the launcher reported no pose of its hero picture; its output:\n%s\n", p.output().c_str());
    return 1;
  }
  std::istringstream ids(run_capture({"xdotool", "search", "--onlyvisible", "--name", "^Vantorel Launcher$"},
                                     {{"DISPLAY", display.name()}}));
  std::string id;
  ids >> id;
  // The page's own origin on the screen: the client area's, inside the window manager's frame.
  const std::string geometry = run_capture({"xwininfo", "-id", id}, {{"DISPLAY", display.name()}});
  auto field = [&](const std::string& key) {
    const auto at = geometry.find(key);
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + key.size());
  };
  const int wx = field("Absolute upper-left X:"), wy = field("Absolute upper-left Y:");
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string shown = json_text(p.last_line(marker).value_or(""), "src");
  std::printf("hero picture %s, poses the page set (scale, then the shift in per cent of the card):\n", shown.c_str());
  int status = 0;
  if (shown != kPinnedPicture) {
    std::fprintf(stderr, "the page shows %s, not the pinned %s: its clock is not the fixed one\n", shown.c_str(),
                 kPinnedPicture);
    status = 1;
  }
  for (int at : {0, 10, 20}) {
    std::this_thread::sleep_until(*first + std::chrono::seconds(at) + 500ms);
    const std::string pose = p.last_line(marker).value_or("");
    char name[32];
    std::snprintf(name, sizeof name, "hero-pan-%02ds.png", at);
    const fs::path file = dir / name;
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", static_cast<int>(json_number(pose, "width")),
                  static_cast<int>(json_number(pose, "height")), wx + static_cast<int>(json_number(pose, "x")),
                  wy + static_cast<int>(json_number(pose, "y")));
    (void)run_capture({"import", "-window", "root", "-crop", crop, "+repage", file.string()},
                      {{"DISPLAY", display.name()}});
    const bool written = fs::exists(file);
    if (!written) status = 1;
    std::printf("  %2d s  %-60s %s\n", at, json_text(pose, "transform").c_str(),
                written ? file.c_str() : "(screenshot failed)");
  }
  p.stop();
  if (!o.keep) fs::remove_all(root, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
#ifdef VL_LAUNCHER_PATH
  std::string launcher = default_path(VL_LAUNCHER_PATH);
#else
  std::string launcher;
#endif
#ifdef VL_BARE_WEBVIEW_PATH
  std::string bare = default_path(VL_BARE_WEBVIEW_PATH);
#else
  std::string bare;
#endif
  std::optional<fs::path> screenshots;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--rounds")
      o.rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--settle-seconds")
      o.settle = std::chrono::seconds(std::max(0, std::atoi(value().c_str())));
    else if (a == "--screenshots")
      screenshots = (i + 1 < argc && argv[i + 1][0] != '-') ? fs::path(argv[++i]) : fs::path("-");
    else if (a == "--idle-seconds")
      o.idle = std::chrono::seconds(std::max(0, std::atoi(value().c_str())));
    else if (a == "--launcher")
      launcher = value();
    else if (a == "--bare")
      bare = value();
    else if (a == "--keep-env")
      o.keep = true;
    else if (a == "--reduced-motion")
      o.reduced_motion = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_startup_memory [--rounds N] [--settle-seconds S] [--idle-seconds S] "
                   "[--reduced-motion] [--launcher PATH] [--bare PATH] [--keep-env] [--screenshots [DIR]]\n");
      return 2;
    }
  }
  if (launcher.empty() || bare.empty()) {
    std::fprintf(stderr, "the launcher and the bare web view are not built here; pass --launcher and --bare\n");
    return 2;
  }

  vl::log::remove_stdout_sink();  // the settings written for each run would log here

  // The launcher's backend, on loopback: the update check finds a release, the rest answers
  // from the dev backend's defaults.
  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::ReleaseSpec spec;
  spec.version = "1.0.0";
  spec.url = api.url("/builds/Vantorel-1.0.0.zip");
  spec.bytes = vl::test::archive_bytes(4096);
  releases.set_release("prod", vl::test::manifest_json(spec));

  // One shader cache for both programs, filled by the warm-up start of each.
  std::string cache_tmpl = (fs::temp_directory_path() / "vl-bench-shaders-XXXXXX").string();
  if (::mkdtemp(cache_tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  o.shader_cache = cache_tmpl;
  struct RemoveCache {
    fs::path dir;
    ~RemoveCache() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_cache{o.shader_cache};

  const Display display;
  const Program bare_window{"bare web view", bare, "BARE_LOADED", "BARE_PAINTED", {}};
  const Program launcher_window{"launcher",
                                launcher,
                                "VANTOREL_TEST_LOADED main ",
                                "VANTOREL_TEST_RESULT main ",
                                {{"VANTOREL_TEST_HOOKS", "1"},
                                 {"VANTOREL_TEST_SCRIPT", "probe"},
                                 {"VANTOREL_TEST_WINDOWS", "toast"},
                                 {"VANTOREL_LAUNCHER_API_BASE", api.base_url()},
                                 {"VANTOREL_NEWS_API_BASE", api.base_url()},
                                 {"VANTOREL_CHAT_API_BASE", api.base_url()}}};

  if (screenshots) {
    fs::path dir = *screenshots;
    if (dir == "-") dir = fs::read_symlink("/proc/self/exe").parent_path();
    (void)measure(launcher_window, display, 0s, 0s, o);  // warms the caches, as below
    return take_screenshots(launcher_window, display, o, dir);
  }

  std::printf(
      "start-up and idle memory: launcher vs bare WebKitGTK window, %d round(s), %lld s settle then %lld s idle%s, "
      "launcher's hero picture %s, display %s\n",
      o.rounds, static_cast<long long>(o.settle.count()), static_cast<long long>(o.idle.count()),
      o.reduced_motion ? ", reduced motion" : "", kPinnedPicture, display.name().c_str());
  std::map<std::string, std::vector<Sample>> samples;
  // A first start of each warms the disk cache and the shared shader cache, so neither pays for
  // reading its libraries or building its shaders alone.
  for (const Program* prog : {&bare_window, &launcher_window}) (void)measure(*prog, display, 0s, 0s, o);
  for (int r = 0; r < o.rounds; ++r) {
    // Alternate the order so that neither always runs on a machine the other just left.
    std::vector<const Program*> order = {&launcher_window, &bare_window};
    if (r % 2 == 1) std::swap(order[0], order[1]);
    for (const Program* prog : order) {
      auto s = measure(*prog, display, o.settle, o.idle, o);
      if (!s) return 1;
      std::printf(
          "  round %d %-14s load %7.1f ms  paint %7.1f ms  PSS %7.1f MiB  private %7.1f MiB  anon %6.1f MiB (%zu "
          "processes)  settle CPU %5.1f%%  idle CPU %5.1f%%%s\n",
          r + 1, prog->title.c_str(), s->loaded_ms, s->painted_ms, s->pss_kib / 1024.0, s->private_kib / 1024.0,
          s->anon_kib / 1024.0, s->processes.size(), s->settle_cpu_percent, s->idle_cpu_percent,
          s->others > 0 ? fmt_others(s->others).c_str() : "");
      std::fflush(stdout);
      samples[prog->title].push_back(std::move(*s));
    }
  }

  struct Figures {
    double loaded, painted, pss_mib, private_mib, anon_mib, settle_cpu, cpu;
  };
  auto figures = [&](const std::string& title) {
    std::vector<double> l, p, m, u, a, sc, c;
    for (const auto& s : samples[title]) {
      l.push_back(s.loaded_ms);
      p.push_back(s.painted_ms);
      m.push_back(static_cast<double>(s.pss_kib) / 1024.0);
      u.push_back(static_cast<double>(s.private_kib) / 1024.0);
      a.push_back(static_cast<double>(s.anon_kib) / 1024.0);
      sc.push_back(s.settle_cpu_percent);
      c.push_back(s.idle_cpu_percent);
    }
    return Figures{median(l), median(p), median(m), median(u), median(a), median(sc), median(c)};
  };
  const Figures L = figures(launcher_window.title), B = figures(bare_window.title);

  for (const auto* prog : {&launcher_window, &bare_window}) {
    std::printf("\n%s processes (last round):\n", prog->title.c_str());
    const Sample& last = samples[prog->title].back();
    for (const auto& m : last.processes) {
      const auto cpu = last.idle_cpu_by_pid.find(m.pid);
      std::printf("  %-22s pid %-7d PSS %8.1f MiB  private %8.1f MiB  anon %7.1f MiB  idle CPU %5.2f%%\n",
                  m.name.c_str(), static_cast<int>(m.pid), m.pss_kib / 1024.0, m.private_kib / 1024.0,
                  m.anon_kib / 1024.0, cpu == last.idle_cpu_by_pid.end() ? 0.0 : cpu->second);
    }
  }
  std::printf("\nmedians over %d round(s)        launcher      bare   launcher/bare\n", o.rounds);
  std::printf("  exec -> load finished     %8.0f ms %7.0f ms   %6.2fx\n", L.loaded, B.loaded, L.loaded / B.loaded);
  std::printf("  exec -> first paint       %8.0f ms %7.0f ms   %6.2fx\n", L.painted, B.painted, L.painted / B.painted);
  std::printf("  idle PSS, all processes   %7.1f MiB %6.1f MiB   %6.2fx\n", L.pss_mib, B.pss_mib,
              L.pss_mib / B.pss_mib);
  std::printf("  idle private memory (USS) %7.1f MiB %6.1f MiB   %6.2fx\n", L.private_mib, B.private_mib,
              L.private_mib / B.private_mib);
  std::printf("  idle anonymous memory     %7.1f MiB %6.1f MiB   %6.2fx\n", L.anon_mib, B.anon_mib,
              L.anon_mib / B.anon_mib);
  std::printf("  settle CPU (%% of one core)%8.1f %%  %7.1f %%\n", L.settle_cpu, B.settle_cpu);
  std::printf("  idle CPU (%% of one core)  %8.1f %%  %7.1f %%\n", L.cpu, B.cpu);
  std::printf("\ngoals: first paint <= 1.30x (%s), idle PSS <= 1.30x (%s), idle CPU <= 2.0 %% (%s)\n",
              L.painted / B.painted <= 1.3 ? "met" : "missed", L.pss_mib / B.pss_mib <= 1.3 ? "met" : "missed",
              L.cpu <= 2.0 ? "met" : "missed");
  return 0;
}
