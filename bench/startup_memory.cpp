// Start-up time and idle memory of the launcher against two floors: a bare WebKitGTK window
// (bench_bare_webview: one GTK window, one web view, a trivial inline page) and the launcher's
// own page as static markup (bench_bare_webview --page: the markup the launcher's page showed at
// its first right frame, with its style sheets, fonts and pictures and no script). The three run
// under one Xvfb with openbox, each in a D-Bus session of its own with an unlocked gnome-keyring
// (tests/with-keyring) and a private home, in which the launcher's CLI has signed the player in
// and installed the game before the program starts: the launcher starts as a returning player,
// against a loopback dev backend (so nothing leaves the machine), and opens its two windows as
// shipped (the main window, then the hidden toast window once the main page has loaded).
//
// For each program and round it measures, from just before the program's exec:
//   - load finished: the main page's load-changed FINISHED (the launcher's test hook line
//     "VANTOREL_TEST_LOADED main", the bare window's "BARE_LOADED");
//   - first paint: the page has rendered and two animation frames have passed (a probe in the
//     page; for the launcher the React root must have content first);
//   - for the launcher, the first right frame: the page's mark "vantorel:first-right-frame" (the
//     account slot, the install state and the launcher version drawn), "n/a" when it makes none;
// then the CPU time used while the page settles (the first seconds after the paint: pictures
// decoded, fonts and the first answers loaded), and over the idle wait after it the CPU time
// and the PSS, the private and the anonymous memory (from /proc/<pid>/smaps_rollup, read every
// second and averaged over the wait) summed over the program and every process it started (its
// WebKit web and network processes), not the session's D-Bus daemon, keyring or the CLI. It
// prints the medians, each program's figures, the ratios and the goals.
//
// All sides get the same fixed conditions: one shader cache folder that the warm-up start of
// each fills, and for the launcher a page clock fixed on one day of the year (through the test
// hooks' start script), so that every round shows the same hero picture rather than the day's.
// The launcher's warm-up start also takes the markup of the third side.
//
//   bench_startup_memory [--rounds N] [--settle-seconds S] [--idle-seconds S] [--reduced-motion]
//                        [--launcher PATH] [--bare PATH] [--keep-env] [--screenshots [DIR]]
//   (default 5 rounds, 5 s settle, 20 s idle)
// --reduced-motion turns GTK's animations off for all programs, which the web view passes to the
// pages as prefers-reduced-motion (the launcher's hero picture then stands still).
// --screenshots starts only the launcher, twice. First the start-up film: the main window every
// 50 ms from exec until 1 s after the first right frame, as startup-NNNNms.png, and the text of
// every [data-first-frame] region at each animation frame, checked for a frame that shows a text
// other than the region's final one (exit status 1 on one). Then the hero card at 0, 10 and 20 s
// of its drift as hero-pan-00s.png, hero-pan-10s.png and hero-pan-20s.png, with the pose the
// page reported for each. Both into DIR (default: the folder of this program).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "settings/settings.h"
#include "support/archive_server.h"
#include "support/auth_backend.h"
#include "support/chat_backend.h"
#include "support/child_process.h"
#include "support/dev_backend.h"
#include "support/news_backend.h"
#include "support/release_backend.h"
#include "support/settings_env.h"
#include "support/zip_writer.h"
#include "util/log.h"

#ifdef VL_BENCH_FILM
// Last: Xlib's macros (None, Status, Bool...) would rename what follows them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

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

  // Every line holding marker so far, with the time it arrived and its text after the marker.
  std::vector<std::pair<Clock::time_point, std::string>> lines_with(const std::string& marker) const {
    std::lock_guard lk(mu_);
    std::vector<std::pair<Clock::time_point, std::string>> out;
    for (const auto& [t, line] : lines_) {
      if (auto at = line.find(marker); at != std::string::npos) out.emplace_back(t, line.substr(at + marker.size()));
    }
    return out;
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

class XServer {
 public:
  XServer() {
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
  double right_frame_ms = std::nan("");                 // the launcher's first right frame; nan when it marked none
  double toast_loaded_ms = std::nan("");                // the launcher's toast page
  long pss_kib = 0, private_kib = 0, anon_kib = 0;      // means over the idle wait
  std::pair<long, long> pss_range_kib, anon_range_kib;  // the lowest and highest total over it
  int others = 0;                                       // other WebKit programs on the machine at the end
  double settle_cpu_percent = 0;                        // of one core, over the settle wait
  double idle_cpu_percent = 0;                          // of one core, over the idle wait
  std::vector<ProcMemory> processes;
  std::map<pid_t, double> idle_cpu_by_pid;
};

struct Program {
  std::string title;
  std::string path;
  std::vector<std::string> args;
  std::string loaded_prefix, painted_prefix;
  std::map<std::string, std::string> env;
  bool page_hooks() const { return env.count("VANTOREL_TEST_HOOKS") > 0; }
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
  std::string api_base;  // the loopback dev backend, for the launcher and its CLI
  std::string cli;       // launcher-cli, which signs in and installs before each start
  std::string with_keyring;
  fs::path dist;  // the built front end the launcher embeds
};

constexpr const char* kMainTitle = "Vantorel Launcher";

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

// Every launcher run: when the main page marks its first right frame, one console line (standard
// output under the test hooks) with the mark's time and the time the observer saw it, both on
// the page's clock. An observer is told a moment after the mark; the bench takes the line's
// arrival less that lag.
constexpr const char* kRightFrameMarker = "VANTOREL_BENCH_RIGHT_FRAME ";
constexpr const char* kRightFrameReportScript = R"JS(
(() => {
  if (location.search.includes("view=toast")) return;
  new PerformanceObserver((list, observer) => {
    const mark = list.getEntriesByName("vantorel:first-right-frame")[0];
    if (!mark) return;
    observer.disconnect();
    console.log("VANTOREL_BENCH_RIGHT_FRAME " + JSON.stringify({ at: mark.startTime, seen: performance.now() }));
  }).observe({ type: "mark", buffered: true });
})();
)JS";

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

// The start-up film only: at every animation frame of the page's first 20 s, the text of each
// [data-first-frame] region, logged whenever it differs from the frame before (an unchanged
// frame adds nothing to check). textContent rather than innerText: it forces no style or layout,
// so the recording does not move the page's own frames.
constexpr const char* kRegionMarker = "VANTOREL_BENCH_REGIONS ";
constexpr const char* kRegionTextScript = R"JS(
(() => {
  if (location.search.includes("view=toast")) return;
  let last = "";
  const record = () => {
    const regions = {};
    for (const el of document.querySelectorAll("[data-first-frame]")) {
      const name = el.dataset.firstFrame;
      const text = el.textContent.replace(/\s+/g, " ").trim();
      regions[name] = name in regions ? regions[name] + " | " + text : text;
    }
    const seen = JSON.stringify(regions);
    if (seen !== last) {
      last = seen;
      console.log("VANTOREL_BENCH_REGIONS " + seen);
    }
    if (performance.now() < 20000) requestAnimationFrame(record);
  };
  requestAnimationFrame(record);
})();
)JS";

// The launcher's paint probe: the React root has content, then two animation frames. The root is
// watched rather than polled: a timer runs only once the page's main thread is free, which after
// the first render is after the frame that drew it, so polling counted one or two frames late.
constexpr const char* kPaintProbeScript = R"JS(
  if (label !== "main") return null;
  const root = document.getElementById("root");
  const filled = () => root.childElementCount > 0;
  if (!filled())
    await new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (!filled()) return;
        watch.disconnect();
        resolve();
      });
      watch.observe(root, { childList: true });
    });
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return true;
)JS";

// The markup capture: once the page has marked its first right frame and nothing on it is
// still loading (10 s at most: a page that does not get there is taken as it stands then), the
// document as markup without anything that runs: script elements, module preloads (they fetch
// and compile script) and inline handlers. Taken before the news came, it would keep their
// placeholders, pulsing for ever, and compare a different page from run to run.
constexpr const char* kMarkupCaptureScript = R"JS(
  if (label !== "main") return null;
  const marked = () => performance.getEntriesByName("vantorel:first-right-frame").length > 0;
  const settled = () => marked() && document.querySelector('[aria-busy="true"]') === null;
  for (const until = performance.now() + 10000; !settled() && performance.now() < until; )
    await new Promise((r) => setTimeout(r, 20));
  const copy = document.documentElement.cloneNode(true);
  for (const el of copy.querySelectorAll("script, link[rel='modulepreload']")) el.remove();
  for (const el of [copy, ...copy.querySelectorAll("*")]) {
    for (const name of el.getAttributeNames()) if (name.startsWith("on")) el.removeAttribute(name);
  }
  return { settled: settled(), html: "<!doctype html>\n" + copy.outerHTML };
)JS";

// What a launcher run adds to its page through the test hooks: script at document start (after
// the fixed clock and the right-frame report), and the script run after each load.
struct PageScripts {
  std::string start;
  std::string after_load = kPaintProbeScript;
};

// Runs inside the session tests/with-keyring makes (its own D-Bus daemon, an unlocked login
// keyring): signs the player in and installs the game with the launcher's CLI, on the program's
// folders and keyring, then names the pid that exec keeps and becomes the program. The timing
// starts at that line, and the memory counts that process and what it starts: neither the CLI
// nor the keyring.
constexpr const char* kExecMarker = "VANTOREL_BENCH_EXEC ";
constexpr const char* kSessionScript = R"SH(
cli="$1"
shift
"$cli" invoke player_login '{"email":"a@b.c","password":"pw"}' >/dev/null || { echo "VANTOREL_BENCH_PREPARE sign-in failed"; exit 1; }
"$cli" invoke start_update '{}' >/dev/null || { echo "VANTOREL_BENCH_PREPARE install failed"; exit 1; }
echo "VANTOREL_BENCH_EXEC $$"
exec "$@"
)SH";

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

std::map<std::string, std::string> run_env(const Program& prog, const XServer& display, const fs::path& root,
                                           const Options& o, const PageScripts& page) {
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
      // A session of its own even when the bench runs inside one (tests/with-keyring).
      {"VL_KEYRING_SESSION", ""},
      // Every side's session signs in and installs with the CLI, so all pay the same before exec.
      {"VANTOREL_LAUNCHER_API_BASE", o.api_base},
      {"VANTOREL_NEWS_API_BASE", o.api_base},
      {"VANTOREL_CHAT_API_BASE", o.api_base},
  };
  for (const auto& [k, v] : prog.env) env[k] = v;
  if (prog.page_hooks()) {
    const fs::path start = root / "start.js";
    std::ofstream(start) << kFixedClockScript << kRightFrameReportScript << page.start;
    env["VANTOREL_TEST_START_SCRIPT"] = start.string();
    const fs::path script = root / "after-load.js";
    std::ofstream(script) << page.after_load;
    env["VANTOREL_TEST_SCRIPT"] = script.string();
  }
  return env;
}

// A program started in its session (kSessionScript): the session's process group, and the
// program's own pid and the time just before its exec.
struct SessionRun {
  std::unique_ptr<Process> session;
  pid_t pid = -1;
  Clock::time_point exec;

  double ms_to(Clock::time_point t) const { return ms_between(exec, t); }
  // Ends the program first, so that the session's script puts its keyring away, then whatever
  // is left of the session.
  void stop() {
    if (pid > 0) ::kill(pid, SIGTERM);
    (void)session->wait(5s);
    session->stop();
  }
};

std::optional<SessionRun> start_in_session(const Program& prog, const std::map<std::string, std::string>& env,
                                           const Options& o) {
  std::vector<std::string> argv = {o.with_keyring, "sh", "-c", kSessionScript, "sh", o.cli, prog.path};
  argv.insert(argv.end(), prog.args.begin(), prog.args.end());
  SessionRun run;
  run.session = std::make_unique<Process>(argv, env);
  const auto exec = run.session->wait_line(kExecMarker, 120s);
  if (!exec) {
    std::fprintf(stderr, "%s: its session did not start it; the session's output:\n%s\n", prog.title.c_str(),
                 run.session->output().c_str());
    return std::nullopt;
  }
  run.exec = *exec;
  run.pid = static_cast<pid_t>(std::atoi(run.session->last_line(kExecMarker).value_or("").c_str()));
  return run;
}

// The number after "key": in a JSON line the page logged (a pose, the right-frame report), or nan.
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

// The first right frame in ms since exec, from the start script's report; nan when none came.
double right_frame_ms(const SessionRun& run) {
  const auto reports = run.session->lines_with(kRightFrameMarker);
  if (reports.empty()) return std::nan("");
  const auto& [arrived, json] = reports.front();
  const double lag = json_number(json, "seen") - json_number(json, "at");
  return run.ms_to(arrived) - (std::isnan(lag) ? 0 : lag);
}

// An idle page's memory is not flat: the launcher's web process rises and falls by several MiB
// between its periodic releases, and its UI process by about 4 MiB, so one reading
// at the end of the idle wait lands anywhere on that swing. The idle figures are the means of a
// reading every second over the wait, with the lowest and highest total beside them.
constexpr auto kIdleSampleEvery = std::chrono::seconds(1);

struct IdleMemory {
  struct Sums {
    long long pss = 0, priv = 0, anon = 0;
    int count = 0;
  };
  std::map<pid_t, Sums> by_pid;
  long long pss = 0, priv = 0, anon = 0;
  std::pair<long, long> anon_range{std::numeric_limits<long>::max(), 0};
  std::pair<long, long> pss_range{std::numeric_limits<long>::max(), 0};
  int count = 0;

  void add(const std::vector<ProcMemory>& listing) {
    long total_pss = 0, total_priv = 0, total_anon = 0;
    for (const auto& m : listing) {
      auto& p = by_pid[m.pid];
      p.pss += m.pss_kib;
      p.priv += m.private_kib;
      p.anon += m.anon_kib;
      ++p.count;
      total_pss += m.pss_kib;
      total_priv += m.private_kib;
      total_anon += m.anon_kib;
    }
    pss += total_pss;
    priv += total_priv;
    anon += total_anon;
    for (auto [range, total] : {std::pair{&anon_range, total_anon}, std::pair{&pss_range, total_pss}}) {
      range->first = std::min(range->first, total);
      range->second = std::max(range->second, total);
    }
    ++count;
  }
  // The means into the sample's totals and into each process of its last listing.
  void average_into(Sample& s) const {
    if (count == 0) return;
    s.pss_kib = static_cast<long>(pss / count);
    s.private_kib = static_cast<long>(priv / count);
    s.anon_kib = static_cast<long>(anon / count);
    s.anon_range_kib = anon_range;
    s.pss_range_kib = pss_range;
    for (auto& m : s.processes) {
      const auto it = by_pid.find(m.pid);
      if (it == by_pid.end() || it->second.count == 0) continue;
      m.pss_kib = static_cast<long>(it->second.pss / it->second.count);
      m.private_kib = static_cast<long>(it->second.priv / it->second.count);
      m.anon_kib = static_cast<long>(it->second.anon / it->second.count);
    }
  }
};

std::optional<Sample> measure(const Program& prog, const XServer& display, std::chrono::seconds settle,
                              std::chrono::seconds idle, const Options& o) {
  const fs::path root = make_home(o.reduced_motion);
  const auto env = run_env(prog, display, root, o, PageScripts{});
  std::optional<Sample> sample;
  if (auto run = start_in_session(prog, env, o)) {
    Process& p = *run->session;
    auto loaded = p.wait_line(prog.loaded_prefix, 120s);
    auto painted = p.wait_line(prog.painted_prefix, 120s);
    if (!loaded || !painted) {
      std::fprintf(stderr, "%s: no %s within 120 s; its output:\n%s\n", prog.title.c_str(), loaded ? "paint" : "load",
                   p.output().c_str());
    } else {
      Sample s;
      s.loaded_ms = run->ms_to(*loaded);
      s.painted_ms = run->ms_to(*painted);
      auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
      const auto at_paint = tree_memory(run->pid);
      const auto settle_start = Clock::now();
      std::this_thread::sleep_for(settle);
      const auto at_settled = tree_memory(run->pid);
      s.settle_cpu_percent = cpu_percent(at_paint, at_settled, seconds_since(settle_start));
      const auto idle_start = Clock::now();
      const auto idle_end = idle_start + idle;
      IdleMemory idle_memory;
      do {
        std::this_thread::sleep_until(std::min(idle_end, Clock::now() + kIdleSampleEvery));
        s.processes = tree_memory(run->pid);
        idle_memory.add(s.processes);
      } while (Clock::now() < idle_end);
      s.idle_cpu_percent = cpu_percent(at_settled, s.processes, seconds_since(idle_start), &s.idle_cpu_by_pid);
      idle_memory.average_into(s);
      s.others = other_webkit_processes(s.processes);
      sample = s;
      if (prog.page_hooks()) {
        // The mark comes after the paint; by the end of the waits it has come or never will.
        sample->right_frame_ms = right_frame_ms(*run);
        // The launcher makes its toast window itself, hidden, and loads its page after the main
        // page's: a run without it would not be the launcher as shipped.
        if (auto toast = p.wait_line("VANTOREL_TEST_LOADED toast ", 30s)) {
          sample->toast_loaded_ms = run->ms_to(*toast);
        } else {
          std::fprintf(stderr, "%s: its toast window loaded no page within 30 s; its output:\n%s\n", prog.title.c_str(),
                       p.output().c_str());
          sample.reset();
        }
      }
    }
    run->stop();
  }
  std::error_code ec;
  if (!o.keep) fs::remove_all(root, ec);
  return sample;
}

double median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  std::sort(v.begin(), v.end());
  if (v.empty()) return std::nan("");
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string default_path(const char* built_in) { return built_in != nullptr ? built_in : ""; }

// ---- the page's own markup ---------------------------------------------------------------------

// The launcher's page as static markup, in a folder that bench_bare_webview --page serves:
// index.html beside links to the built front end's files that the markup names (style sheets,
// fonts, pictures), its scripts left out.
struct Markup {
  fs::path dir;
  bool settled = false;  // taken once the page had settled, not after the 10 s wait
  std::size_t bytes = 0;
};

void lay_out_markup(const fs::path& dir, const fs::path& dist, const std::string& html) {
  fs::create_directories(dir / "assets");
  std::ofstream(dir / "index.html") << html;
  for (const auto& e : fs::directory_iterator(dist)) {
    const auto name = e.path().filename();
    if (name != "index.html" && name != "assets") fs::create_symlink(e.path(), dir / name);
  }
  for (const auto& e : fs::directory_iterator(dist / "assets")) {
    const auto ext = e.path().extension();
    if (ext != ".js" && ext != ".map") fs::create_symlink(e.path(), dir / "assets" / e.path().filename());
  }
}

// Starts the launcher (as in a round), takes its page's markup once it has settled and lays
// it out in dir. The start warms the caches as the other sides' warm-up starts do.
std::optional<Markup> capture_markup(const Program& prog, const XServer& display, const Options& o,
                                     const fs::path& dir) {
  const fs::path root = make_home(o.reduced_motion);
  PageScripts page;
  page.after_load = kMarkupCaptureScript;
  std::optional<Markup> markup;
  if (auto run = start_in_session(prog, run_env(prog, display, root, o, page), o)) {
    const std::string marker = "VANTOREL_TEST_RESULT main ";
    const auto answer = run->session->wait_line(marker, 120s)
                            ? nlohmann::json::parse(run->session->last_line(marker).value_or(""), nullptr, false)
                            : nlohmann::json();
    if (answer.is_object() && answer.value("html", "").size() > 0) {
      const std::string html = answer["html"];
      lay_out_markup(dir, o.dist, html);
      markup = Markup{dir, answer.value("settled", false), html.size()};
    } else {
      std::fprintf(stderr, "the launcher's page gave no markup; its output:\n%s\n", run->session->output().c_str());
    }
    run->stop();
  }
  std::error_code ec;
  if (!o.keep) fs::remove_all(root, ec);
  return markup;
}

// ---- screenshots ---------------------------------------------------------------------------------

// The launcher's main window id, through xdotool.
std::string main_window_id(const XServer& display) {
  std::istringstream ids(
      run_capture({"xdotool", "search", "--onlyvisible", "--name", std::string("^") + kMainTitle + "$"},
                  {{"DISPLAY", display.name()}}));
  std::string id;
  ids >> id;
  return id;
}

// The launcher alone, its hero card written as PNGs at 0, 10 and 20 s. Time 0 is the first pose
// with the picture shown (the drift began when the card mounted, a moment before the picture
// was decoded); each PNG is taken half a second after its time, with the last pose set by then.
int take_hero_screenshots(const Program& prog, const XServer& display, const Options& o, const fs::path& dir) {
  const fs::path root = make_home(o.reduced_motion);
  PageScripts page;
  page.start = kPoseReportScript;
  auto run = start_in_session(prog, run_env(prog, display, root, o, page), o);
  if (!run) return 1;
  Process& p = *run->session;
  const std::string marker = "VANTOREL_BENCH_POSE ";
  const auto first = p.wait_line(marker, 120s);
  if (!first || !p.wait_line(prog.painted_prefix, 120s)) {
    std::fprintf(stderr, "the launcher reported no pose of its hero picture; its output:\n%s\n", p.output().c_str());
    return 1;
  }
  // The page's own origin on the screen: the client area's, inside the window manager's frame.
  const std::string geometry = run_capture({"xwininfo", "-id", main_window_id(display)}, {{"DISPLAY", display.name()}});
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
  run->stop();
  if (!o.keep) fs::remove_all(root, ec);
  return status;
}

// ---- the start-up film ---------------------------------------------------------------------------

// The regions' texts as the page recorded them, each line the frame at which one changed.
struct RegionFrame {
  double ms;  // since exec: the line's arrival
  std::map<std::string, std::string> texts;
};

std::vector<RegionFrame> region_frames(const SessionRun& run, Clock::time_point until) {
  std::vector<RegionFrame> out;
  for (const auto& [arrived, json] : run.session->lines_with(kRegionMarker)) {
    if (arrived > until) break;
    const auto regions = nlohmann::json::parse(json, nullptr, false);
    if (!regions.is_object()) continue;
    RegionFrame f{run.ms_to(arrived), {}};
    for (const auto& [name, text] : regions.items()) f.texts[name] = text.is_string() ? text.get<std::string>() : "";
    out.push_back(std::move(f));
  }
  return out;
}

// A frame contradicts the next ones when a region shows a text other than its final one (the
// text of the last frame; "" for a region that frame lacks); an empty text is a placeholder and
// contradicts nothing. Prints each region's sequence, then "no contradicting frame" or the first
// contradiction; false on one.
bool check_regions(const std::vector<RegionFrame>& frames) {
  if (frames.empty() ||
      std::all_of(frames.begin(), frames.end(), [](const RegionFrame& f) { return f.texts.empty(); })) {
    std::printf("regions: n/a (the page has no [data-first-frame] element)\n");
    return true;
  }
  const auto& last = frames.back().texts;
  auto final_of = [&](const std::string& region) {
    const auto it = last.find(region);
    return it == last.end() ? std::string() : it->second;
  };
  std::map<std::string, std::vector<std::pair<double, std::string>>> sequences;
  for (const auto& f : frames) {
    for (const auto& [region, text] : f.texts) {
      auto& seq = sequences[region];
      if (seq.empty() || seq.back().second != text) seq.emplace_back(f.ms, text);
    }
  }
  std::printf("regions (ms since exec, the text from then on):\n");
  for (const auto& [region, seq] : sequences) {
    std::printf("  %-8s", region.c_str());
    for (const auto& [ms, text] : seq) std::printf("  %6.0f \"%s\"", ms, text.c_str());
    std::printf("\n");
  }
  for (const auto& f : frames) {
    for (const auto& [region, text] : f.texts) {
      if (text.empty() || text == final_of(region)) continue;
      std::printf("contradicting frame at %.0f ms: %s shows \"%s\", its final text is \"%s\"\n", f.ms, region.c_str(),
                  text.c_str(), final_of(region).c_str());
      return false;
    }
  }
  std::printf("no contradicting frame\n");
  return true;
}

#ifdef VL_BENCH_FILM
// One frame of the film: the main window's pixels as the X server held them (32 bits a pixel,
// the server's byte order), shared with the frame before when nothing changed.
struct Frame {
  int slot_ms;  // the 50 ms step it was taken at, since exec
  int width, height, stride;
  unsigned long red, green, blue;  // the channels' masks
  std::shared_ptr<const std::vector<char>> pixels;
};

// A window can go between two requests (or change size under one): its error ends that frame
// only, not the bench.
int ignore_x_error(::Display*, XErrorEvent*) { return 0; }

// The window on screen under w whose _NET_WM_NAME is title, or 0. On screen: GTK gives its
// hidden leader window the program's title too.
Window find_titled(::Display* x, Window w, Atom name_atom, Atom utf8, const std::string& title) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(x, w, &a) == 0 || a.map_state != IsViewable) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, w, name_atom, 0, 256, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    const bool match = title == std::string(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (match) return w;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(x, w, &root, &parent, &children, &n) != 0) {
    for (unsigned int i = 0; i < n && found == 0; ++i) found = find_titled(x, children[i], name_atom, utf8, title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

// The window titled title every 50 ms from exec until done: nothing while it is not on screen.
// The pixels are kept as the server sent them; turning them into PNGs waits until the film ends,
// so the camera costs the start-up it films as little as it can.
std::vector<Frame> film_window(const std::string& display, const std::string& title, Clock::time_point exec,
                               const std::atomic<bool>& done) {
  std::vector<Frame> frames;
  ::Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return frames;
  XSetErrorHandler(ignore_x_error);
  const Atom name_atom = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
  Window window = 0;
  for (int slot_ms = 0; !done; slot_ms += 50) {
    const auto slot = exec + std::chrono::milliseconds(slot_ms);
    if (Clock::now() > slot + 25ms) continue;  // passed already (the camera starts after exec)
    std::this_thread::sleep_until(slot);
    if (window == 0) window = find_titled(x, DefaultRootWindow(x), name_atom, utf8, title);
    XWindowAttributes a{};
    if (window == 0 || XGetWindowAttributes(x, window, &a) == 0 || a.map_state != IsViewable) continue;
    XImage* image =
        XGetImage(x, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
      auto pixels = std::make_shared<std::vector<char>>(
          image->data,
          image->data + static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height));
      Frame f{slot_ms,         image->width,      image->height,    image->bytes_per_line,
              image->red_mask, image->green_mask, image->blue_mask, pixels};
      if (!frames.empty() && *frames.back().pixels == *pixels) f.pixels = frames.back().pixels;
      frames.push_back(std::move(f));
    }
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return frames;
}

bool write_png(const Frame& f, const fs::path& file) {
  std::vector<guchar> rgb(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) * 3);
  const int shifts[3] = {__builtin_ctzl(f.red), __builtin_ctzl(f.green), __builtin_ctzl(f.blue)};
  const unsigned long masks[3] = {f.red, f.green, f.blue};
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, f.pixels->data() + static_cast<std::size_t>(y) * f.stride + static_cast<std::size_t>(x) * 4, 4);
      guchar* out = &rgb[(static_cast<std::size_t>(y) * f.width + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<guchar>((v & masks[c]) >> shifts[c]);
    }
  }
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, f.width, f.height,
                                                f.width * 3, nullptr, nullptr);
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(picture, file.c_str(), "png", &error, nullptr) != FALSE;
  if (error != nullptr) g_error_free(error);
  g_object_unref(picture);
  return ok;
}

// The launcher alone, signed in and installed: its main window filmed from exec until 1 s after
// the first right frame (5 s after the first paint when the page marks none), written as
// startup-NNNNms.png, then the regions' texts checked. Non-zero on a contradicting frame.
int take_film(const Program& prog, const XServer& display, const Options& o, const fs::path& dir) {
  const fs::path root = make_home(o.reduced_motion);
  PageScripts page;
  page.start = kRegionTextScript;
  auto run = start_in_session(prog, run_env(prog, display, root, o, page), o);
  if (!run) return 1;
  std::atomic<bool> done{false};
  std::vector<Frame> frames;
  std::thread camera([&] { frames = film_window(display.name(), kMainTitle, run->exec, done); });
  const auto painted = run->session->wait_line(prog.painted_prefix, 120s);
  if (painted) (void)run->session->wait_line(kRightFrameMarker, 5s);
  const double right_ms = right_frame_ms(*run);
  const auto end =
      std::isnan(right_ms) ? Clock::now() : run->exec + std::chrono::milliseconds(1000 + static_cast<long>(right_ms));
  std::this_thread::sleep_until(end);
  done = true;
  camera.join();
  if (!painted) {
    std::fprintf(stderr, "the launcher did not paint within 120 s; its output:\n%s\n", run->session->output().c_str());
    run->stop();
    return 1;
  }
  const auto regions = region_frames(*run, end);
  run->stop();

  std::error_code ec;
  fs::create_directories(dir, ec);
  // A film of an earlier run would mix with this one.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename();
    if (name.rfind("startup-", 0) == 0 && e.path().extension() == ".png") fs::remove(e.path(), ec);
  }
  int written = 0;
  for (const auto& f : frames) {
    char name[32];
    std::snprintf(name, sizeof name, "startup-%04dms.png", f.slot_ms);
    if (write_png(f, dir / name)) ++written;
  }
  char right[32] = "n/a";
  if (!std::isnan(right_ms)) std::snprintf(right, sizeof right, "%.0f ms", right_ms);
  std::printf("start-up film: first paint %.0f ms, first right frame %s; %d frame(s) every 50 ms", run->ms_to(*painted),
              right, written);
  if (!frames.empty()) {
    std::printf(" from %d ms (the window on screen) to %d ms", frames.front().slot_ms, frames.back().slot_ms);
  }
  std::printf(", as %s/startup-NNNNms.png\n", dir.c_str());
  const bool consistent = check_regions(regions);
  if (!o.keep) fs::remove_all(root, ec);
  return written == static_cast<int>(frames.size()) && !frames.empty() && consistent ? 0 : 1;
}
#else
int take_film(const Program&, const XServer&, const Options&, const fs::path&) {
  std::fprintf(stderr, "the start-up film needs Xlib and gdk-pixbuf, which this build did not find\n");
  return 1;
}
#endif

// ---- the figures -------------------------------------------------------------------------------

struct Figures {
  double loaded, painted, right_frame, pss_mib, private_mib, anon_mib, settle_cpu, cpu;
};

Figures figures_of(const std::vector<Sample>& samples) {
  std::vector<double> l, p, rf, m, u, a, sc, c;
  for (const auto& s : samples) {
    l.push_back(s.loaded_ms);
    p.push_back(s.painted_ms);
    rf.push_back(s.right_frame_ms);
    m.push_back(static_cast<double>(s.pss_kib) / 1024.0);
    u.push_back(static_cast<double>(s.private_kib) / 1024.0);
    a.push_back(static_cast<double>(s.anon_kib) / 1024.0);
    sc.push_back(s.settle_cpu_percent);
    c.push_back(s.idle_cpu_percent);
  }
  return Figures{median(l), median(p), median(rf), median(m), median(u), median(a), median(sc), median(c)};
}

// "1234 ms" or "n/a" for a time the page may not have reported.
std::string fmt_ms(double ms, const char* format = "%.0f ms") {
  if (std::isnan(ms)) return "n/a";
  char out[32];
  std::snprintf(out, sizeof out, format, ms);
  return out;
}

void print_round(int round, const Program& prog, const Sample& s) {
  std::printf(
      "  round %d %-14s load %7.1f ms  paint %7.1f ms  PSS %7.1f MiB (%.1f-%.1f)  private %7.1f MiB  anon %6.1f "
      "MiB (%.1f-%.1f, %zu processes)  settle CPU %5.1f%%  idle CPU %5.1f%%",
      round, prog.title.c_str(), s.loaded_ms, s.painted_ms, s.pss_kib / 1024.0, s.pss_range_kib.first / 1024.0,
      s.pss_range_kib.second / 1024.0, s.private_kib / 1024.0, s.anon_kib / 1024.0, s.anon_range_kib.first / 1024.0,
      s.anon_range_kib.second / 1024.0, s.processes.size(), s.settle_cpu_percent, s.idle_cpu_percent);
  if (prog.page_hooks()) {
    std::printf("  first right frame %s  toast page loaded %s", fmt_ms(s.right_frame_ms, "%.1f ms").c_str(),
                fmt_ms(s.toast_loaded_ms, "%.1f ms").c_str());
  }
  std::printf("%s\n", s.others > 0 ? fmt_others(s.others).c_str() : "");
  std::fflush(stdout);
}

void print_processes(const Program& prog, const Sample& last) {
  std::printf("\n%s processes (last round):\n", prog.title.c_str());
  for (const auto& m : last.processes) {
    const auto cpu = last.idle_cpu_by_pid.find(m.pid);
    std::printf("  %-22s pid %-7d PSS %8.1f MiB  private %8.1f MiB  anon %7.1f MiB  idle CPU %5.2f%%\n", m.name.c_str(),
                static_cast<int>(m.pid), m.pss_kib / 1024.0, m.private_kib / 1024.0, m.anon_kib / 1024.0,
                cpu == last.idle_cpu_by_pid.end() ? 0.0 : cpu->second);
  }
}

// One line of the medians: the three sides, then the launcher's ratio to each floor.
void print_median_row(const char* what, double l, double b, double m, const char* unit, int width) {
  std::printf("  %-26s %8.*f %-3s %7.*f %-3s %7.*f %-3s %8.2fx %9.2fx\n", what, width, l, unit, width, b, unit, width,
              m, unit, l / b, l / m);
}

const char* met(bool yes) { return yes ? "met" : "missed"; }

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
  o.cli = default_path(VL_CLI_PATH);
  o.with_keyring = default_path(VL_WITH_KEYRING_PATH);
  o.dist = default_path(VL_FRONTEND_DIST);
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
  if (launcher.empty() || bare.empty() || o.cli.empty()) {
    std::fprintf(stderr, "the launcher and the bare web view are not built here; pass --launcher and --bare\n");
    return 2;
  }

  vl::log::remove_stdout_sink();  // the settings written for each run would log here

  // The launcher's backend, on loopback: a release of a small game that the CLI installs, the
  // dev server's accounts (a@b.c signs in), chat for the signed-in player, the built-in news
  // articles (with their pictures) and an empty announcement feed, and the rest from the dev
  // backend's defaults.
  vl::test::DevBackend api;
  vl::test::ReleaseRoutes releases(api);
  vl::test::AuthRoutes accounts(api);
  accounts.add_default_accounts();
  vl::test::ChatBackend chat(api);
  chat.set_token_lookup([&accounts](const std::string& token) -> std::optional<std::int64_t> {
    if (accounts.token_of(1001) == token) return 1001;
    return std::nullopt;
  });
  vl::test::NewsRoutes news(api);
  vl::test::ArchiveServer archives;
  o.api_base = api.base_url();

  // One folder for what all runs share: the shader cache that the warm-up start of each side
  // fills, the game's archive and the page's markup.
  std::string shared_tmpl = (fs::temp_directory_path() / "vl-bench-shared-XXXXXX").string();
  if (::mkdtemp(shared_tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path shared = shared_tmpl;
  struct RemoveShared {
    fs::path dir;
    bool keep;
    ~RemoveShared() {
      std::error_code ec;
      if (!keep) fs::remove_all(dir, ec);
    }
  } remove_shared{shared, o.keep};
  o.shader_cache = shared / "shaders";
  fs::create_directories(o.shader_cache);
  {
    const fs::path zip = shared / "Vantorel-1.0.0.zip";
    {
      vl::test::ZipWriter w(zip);
      w.add_dir("Data/");
      w.add_file(vl::build::kGameExe, "#!/bin/sh\nexit 0\n");
      w.add_file("Data/level.pak", vl::test::archive_bytes(4096));
      w.finish();
    }
    const std::string path = "/builds/Vantorel-1.0.0.zip";
    vl::test::ReleaseSpec spec;
    spec.version = "1.0.0";
    spec.bytes = vl::test::slurp(zip);
    spec.url = archives.url(path);
    archives.serve(path, spec.bytes);
    releases.set_release("prod", vl::test::manifest_json(spec));
  }

  const XServer display;
  const Program bare_window{"bare web view", bare, {}, "BARE_LOADED", "BARE_PAINTED", {}};
  const Program markup_window{"own markup",  bare,           {"--page", (shared / "markup").string()},
                              "BARE_LOADED", "BARE_PAINTED", {}};
  const Program launcher_window{"launcher",
                                launcher,
                                {},
                                "VANTOREL_TEST_LOADED main ",
                                "VANTOREL_TEST_RESULT main ",
                                {{"VANTOREL_TEST_HOOKS", "1"}}};

  if (screenshots) {
    fs::path dir = *screenshots;
    if (dir == "-") dir = fs::read_symlink("/proc/self/exe").parent_path();
    (void)measure(launcher_window, display, 0s, 0s, o);  // warms the caches, as below
    const int film = take_film(launcher_window, display, o, dir);
    const int hero = take_hero_screenshots(launcher_window, display, o, dir);
    return film != 0 ? film : hero;
  }

  std::printf(
      "start-up and idle memory: launcher (signed in, installed) vs bare WebKitGTK window vs the launcher's page as "
      "static markup, %d round(s), %lld s settle then %lld s idle%s, launcher's hero picture %s, display %s\n",
      o.rounds, static_cast<long long>(o.settle.count()), static_cast<long long>(o.idle.count()),
      o.reduced_motion ? ", reduced motion" : "", kPinnedPicture, display.name().c_str());
  // A first start of each warms the disk cache and the shared shader cache, so none pays for
  // reading its libraries or building its shaders alone. The launcher's takes the markup.
  (void)measure(bare_window, display, 0s, 0s, o);
  const auto markup = capture_markup(launcher_window, display, o, shared / "markup");
  if (!markup) return 1;
  std::printf("own markup: %.1f KiB taken %s, in %s\n", static_cast<double>(markup->bytes) / 1024.0,
              markup->settled ? "once the page had settled (its first right frame drawn, nothing loading)"
                              : "10 s after the load (the page had not settled)",
              markup->dir.c_str());
  (void)measure(markup_window, display, 0s, 0s, o);

  std::map<std::string, std::vector<Sample>> samples;
  const std::vector<const Program*> sides = {&launcher_window, &bare_window, &markup_window};
  for (int r = 0; r < o.rounds; ++r) {
    // Rotate the order so that no side always runs on a machine another just left.
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const Program& prog = *sides[(static_cast<std::size_t>(r) + k) % sides.size()];
      auto s = measure(prog, display, o.settle, o.idle, o);
      if (!s) return 1;
      print_round(r + 1, prog, *s);
      samples[prog.title].push_back(std::move(*s));
    }
  }

  const Figures L = figures_of(samples[launcher_window.title]), B = figures_of(samples[bare_window.title]),
                M = figures_of(samples[markup_window.title]);
  for (const auto* prog : sides) print_processes(*prog, samples[prog->title].back());
  const std::string title = "medians over " + std::to_string(o.rounds) + " round(s)";
  // Each name ends where its column's figures end.
  std::printf("\n%-28s %8s     %7s  %10s %13s %10s\n", title.c_str(), "launcher", "bare", "own markup", "launcher/bare",
              "/markup");
  print_median_row("exec -> load finished", L.loaded, B.loaded, M.loaded, "ms", 0);
  print_median_row("exec -> first paint", L.painted, B.painted, M.painted, "ms", 0);
  std::printf("  %-26s %11s (the launcher's page only)\n", "exec -> first right frame", fmt_ms(L.right_frame).c_str());
  print_median_row("idle PSS, all processes", L.pss_mib, B.pss_mib, M.pss_mib, "MiB", 1);
  print_median_row("idle private memory (USS)", L.private_mib, B.private_mib, M.private_mib, "MiB", 1);
  print_median_row("idle anonymous memory", L.anon_mib, B.anon_mib, M.anon_mib, "MiB", 1);
  std::printf("  %-26s %8.1f %%   %7.1f %%   %7.1f %%\n", "settle CPU (% of one core)", L.settle_cpu, B.settle_cpu,
              M.settle_cpu);
  std::printf("  %-26s %8.1f %%   %7.1f %%   %7.1f %%\n", "idle CPU (% of one core)", L.cpu, B.cpu, M.cpu);
  std::printf(
      "\ngoals: first paint <= 1.15x own markup (%.2fx, %s) and <= 1.6x bare (%.2fx, %s); idle PSS <= 1.3x bare "
      "(%.2fx, %s); anonymous memory <= 1.4x bare (%.2fx, %s); idle CPU <= 2.0 %% (%.1f %%, %s)\n",
      L.painted / M.painted, met(L.painted / M.painted <= 1.15), L.painted / B.painted,
      met(L.painted / B.painted <= 1.6), L.pss_mib / B.pss_mib, met(L.pss_mib / B.pss_mib <= 1.3),
      L.anon_mib / B.anon_mib, met(L.anon_mib / B.anon_mib <= 1.4), L.cpu, met(L.cpu <= 2.0));
  return 0;
}
