/*
 * Runs the launcher and the tools around it as child processes on a private X display, and judges
 * the outcome from console lines and screenshots. An XSession brings up Xvfb, then the window
 * manager and, if asked, a compositor; its queries run command line tools and parse what they
 * print. A LauncherRun prepares a home of its own, starts the launcher on that display and looks
 * for script results in its output. That output is collected by a reader thread into a line list
 * under a mutex, which the waiting calls and PageReports read. The XSession must outlive the
 * launcher runs that use its display.
 */
#include "harness.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <sstream>

#include "settings/settings.h"
#include "support/child_process.h"
#include "support/settings_env.h"

namespace vl::desktop_test {

using test::spawn_in_own_group;

// ---- Child ----------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool capture) {
  int fds[2] = {-1, -1};
  if (capture && ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  try {
    pid_ = spawn_in_own_group(argv, env, capture ? fds[1] : -1);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the pipe has to be closed here.
    if (capture) {
      ::close(fds[0]);
      ::close(fds[1]);
    }
    throw;
  }
  // The parent gives up its copy of the write end; while it held one, the reader would never see
  // the end of the output. The read end now belongs to the reader thread, which closes it.
  if (capture) {
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] { reader(fd); });
  }
}

// The processes are stopped before the join, because the reader returns only when the pipe's write
// end is closed everywhere.
Child::~Child() {
  stop();
  if (reader_.joinable()) reader_.join();
}

// Cuts the byte stream into lines, whatever the sizes of the reads: "ab\ncd" followed by "e\n"
// gives "ab" and "cde". A read error is treated like the end of the output.
void Child::reader(int fd) {
  std::string pending;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard lk(mu_);
        lines_.push_back(pending.substr(0, nl));
      }
      pending.erase(0, nl + 1);
      cv_.notify_all();
    }
  }
  ::close(fd);
  // The unfinished last line and closed_ are set under one lock, so whoever sees closed_ also sees
  // the complete output.
  std::lock_guard lk(mu_);
  if (!pending.empty()) lines_.push_back(pending);
  closed_ = true;
  cv_.notify_all();
}

// Polls for the exit and returns nullopt if the process still runs at the deadline. A process can
// be reaped only once, so its status is stored and later calls answer from it.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reaped_) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      status_ = st;
      // What it wrote last may still be in the pipe: a caller that checks the output after
      // the exit must see all of it (bounded, as a program it started may hold the pipe).
      if (reader_.joinable()) wait_output_end(2s);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // Death by a signal is reported the way a shell does it: SIGKILL (9) gives 137.
  return 128 + WTERMSIG(status_);
}

// The negative pid addresses the whole process group, so programs started by the child end with
// it. The group gets 5 seconds to end on SIGTERM; the closing SIGKILL is for members that outlive
// the leader.
void Child::stop() {
  if (pid_ <= 0 || reaped_) {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);  // leftovers of its group
    return;
  }
  ::kill(-pid_, SIGTERM);
  if (!wait(5s)) {
    ::kill(-pid_, SIGKILL);
    (void)wait(5s);
  }
  ::kill(-pid_, SIGKILL);
}

// Searches from the first line of the output, so a line printed before the call is found too, and
// a second call with the same prefix returns the same line. `seen` spares a rescan within one
// call.
std::optional<std::string> Child::wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  std::size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (; seen < lines_.size(); ++seen) {
      if (lines_[seen].rfind(prefix, 0) == 0) return lines_[seen];
    }
    // Checked after the scan, so the last lines of an ended process are still searched; after that
    // no more can come and waiting is pointless.
    if (closed_) return std::nullopt;
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
      // Lines may have been added between the timeout and getting the lock back, hence one last
      // look.
      for (; seen < lines_.size(); ++seen) {
        if (lines_[seen].rfind(prefix, 0) == 0) return lines_[seen];
      }
      return std::nullopt;
    }
  }
}

// Without capture there is no reader to set closed_, and this would use up the whole timeout;
// wait() therefore asks for a joinable reader first.
bool Child::wait_output_end(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [this] { return closed_; });
}

// Returns a copy, so callers can go through it without the lock while the reader keeps adding
// lines.
std::vector<std::string> Child::lines() const {
  std::lock_guard lk(mu_);
  return lines_;
}

std::string Child::output() const {
  std::string out;
  for (const auto& l : lines()) out += l + "\n";
  return out;
}

// ---- XSession -------------------------------------------------------------------------------

XSession::XSession(bool compositor) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Xvfb picks a free display itself and writes its number to fd 3 once it accepts clients.
  std::vector<std::string> argv = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                   "1600x1200x24", "-nolisten",  "tcp", "-noreset"};
  int pid = -1;
  try {
    pid = spawn_in_own_group(argv, {}, -1, fds[1]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  // The parent's write end is already closed, so if Xvfb dies without a word the pipe reports its
  // end instead of staying open.
  const std::string number = test::read_first_line(fds[0], 30s);
  ::close(fds[0]);
  xvfb_pid_ = pid;
  // The destructor does not run after a throw from here, so Xvfb is killed and reaped on the spot.
  if (number.empty()) {
    ::kill(-pid, SIGKILL);
    int st;
    ::waitpid(pid, &st, 0);
    throw std::runtime_error("Xvfb did not report a display");
  }
  display_ = ":" + number;
  // The first synthetic key on a new server moves the core keyboard over to the XTEST device,
  // and the server announces that as a keyboard mapping change. A window manager already
  // running then drops and remakes its key grabs, and a close key sent in that moment is lost
  // (the window stays open). One harmless key before the window manager starts takes that
  // switch out of the tests' way.
  run({"xdotool", "key", "shift"});
  wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                std::map<std::string, std::string>{{"DISPLAY", display_}}, false);
  // openbox is ready once it owns the window manager selection of screen 0.
  for (int i = 0; i < 200; ++i) {
    // Up to 200 tries with 50 ms between them. If the window manager never shows up the session
    // goes on without an error, and the tests that need it will fail.
    if (run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  if (!compositor) return;
  compositor_ = std::make_unique<Child>(std::vector<std::string>{"xcompmgr"},
                                        std::map<std::string, std::string>{{"DISPLAY", display_}}, false);
  // xcompmgr names the (unmapped) window that owns the compositing manager selection after
  // itself once it has taken the selection.
  for (int i = 0; i < 200; ++i) {
    if (!run({"xdotool", "search", "--name", "^xcompmgr$"}).empty()) break;
    std::this_thread::sleep_for(50ms);
  }
}

// The compositor and the window manager are clients of Xvfb and go first; left to the members' own
// destruction, they would be stopped after their server. Xvfb then has 100 * 20 ms, about 2
// seconds, to end before SIGKILL.
XSession::~XSession() {
  compositor_.reset();
  wm_.reset();
  if (xvfb_pid_ > 0) {
    ::kill(-xvfb_pid_, SIGTERM);
    int st;
    for (int i = 0; i < 100 && ::waitpid(xvfb_pid_, &st, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    ::kill(-xvfb_pid_, SIGKILL);
    ::waitpid(xvfb_pid_, &st, WNOHANG);
  }
}

// The exit status is not looked at: a tool that fails without output, one that finds nothing and
// one that exceeds 30 seconds all give an empty string. In the last case the Child's destructor
// stops the tool.
std::string XSession::run(const std::vector<std::string>& argv) const {
  Child c(argv, {{"DISPLAY", display_}}, true);
  if (!c.wait(30s)) return {};
  return c.output();
}

// Searches once before looking at the clock, so even a zero timeout finds a window that is already
// there. Empty means that none appeared in time.
std::vector<std::string> XSession::wait_for_windows(const std::string& name, std::chrono::milliseconds timeout) const {
  std::vector<std::string> windows = find_windows(name);
  for (auto until = std::chrono::steady_clock::now() + timeout;
       windows.empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    windows = find_windows(name);
  }
  return windows;
}

// `root` has to be the directory that LauncherRun uses as its home, whose "config" becomes
// XDG_CONFIG_HOME. GTK reads this file when it starts, so it must be written before the launcher
// runs.
void reduce_motion(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / "config" / "gtk-3.0");
  std::ofstream(root / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
}

// The anchors ask for the whole title, but `name` is still a regular expression, in which a dot
// matches any character. Output lines that do not begin with a digit are no window ids and are
// dropped.
std::vector<std::string> XSession::find_windows(const std::string& name) const {
  std::istringstream in(run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) out.push_back(line);
  }
  return out;
}

// Parses KEY=VALUE lines such as WIDTH=800 and ignores other keys. All four values must be there,
// so a window that vanished in the meantime gives nullopt and not a geometry of zeros.
std::optional<WindowGeometry> XSession::geometry(const std::string& window_id) const {
  std::istringstream in(run({"xdotool", "getwindowgeometry", "--shell", window_id}));
  WindowGeometry g;
  int found = 0;
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    int v = std::atoi(line.c_str() + eq + 1);
    if (k == "X") g.x = v, ++found;
    if (k == "Y") g.y = v, ++found;
    if (k == "WIDTH") g.width = v, ++found;
    if (k == "HEIGHT") g.height = v, ++found;
  }
  if (found != 4) return std::nullopt;
  return g;
}

std::filesystem::path XSession::screenshot(const std::filesystem::path& file) const {
  run({"import", "-window", "root", file.string()});
  std::error_code ec;
  return std::filesystem::exists(file, ec) ? file : std::filesystem::path{};
}

// ---- LauncherRun ----------------------------------------------------------------------------

LauncherRun::LauncherRun(const XSession& x, LaunchOptions options)
    : home_(options.root.empty() ? make_temp_dir("launcher") : options.root), keep_home_(!options.root.empty()) {
  // A root given by the caller may already hold these directories from an earlier run, which is no
  // error. The runtime directory is then closed to other users, as the XDG rules demand.
  for (const char* sub : {"home", "data", "config", "cache", "run"}) std::filesystem::create_directories(home_ / sub);
  ::chmod((home_ / "run").c_str(), 0700);
  {
    // Answered already, so no first-run question pops up over the page under test.
    vl::test::ScopedEnv data("XDG_DATA_HOME", (home_ / "data").string());
    auto stored = settings::update_settings([](settings::LauncherSettings& s) { s.first_run_prompted = true; });
    if (!stored) ADD_FAILURE() << "cannot prepare the settings: " << stored.error().text();
  }
  std::map<std::string, std::string> env = {
      {"DISPLAY", x.display()},
      {"HOME", (home_ / "home").string()},
      {"XDG_DATA_HOME", (home_ / "data").string()},
      {"XDG_CONFIG_HOME", (home_ / "config").string()},
      {"XDG_CACHE_HOME", (home_ / "cache").string()},
      {"XDG_RUNTIME_DIR", (home_ / "run").string()},
      {"NO_AT_BRIDGE", "1"},
      {"VANTOREL_TEST_HOOKS", "1"},
  };
  if (!options.script.empty()) {
    std::ofstream(home_ / "script.js") << options.script;
    env["VANTOREL_TEST_SCRIPT"] = (home_ / "script.js").string();
  }
  if (!options.windows.empty()) env["VANTOREL_TEST_WINDOWS"] = options.windows;
  // Applied after the defaults, so a test can replace any of them; the keyring and session bus
  // variables are set later and win. `prepare` runs once the directories exist and before the
  // launcher starts.
  for (const auto& [k, v] : options.env) env[k] = v;
  if (options.prepare) options.prepare(home_);
  // By default the launcher gets a new session bus. The keyring wrapper takes its place if asked
  // for, and has priority over sharing the test's own bus.
  std::vector<std::string> argv = {"dbus-run-session", "--", VL_LAUNCHER_PATH};
  if (options.keyring) {
    // A session of its own even when this test runs inside one.
    env["VL_KEYRING_SESSION"] = "";
    argv = {VL_TEST_SOURCE_DIR "/tests/with-keyring", VL_LAUNCHER_PATH};
  } else if (options.test_session_bus) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr) ADD_FAILURE() << "the test runs without a session bus of its own";
    env["DBUS_SESSION_BUS_ADDRESS"] = bus != nullptr ? bus : "";
    argv = {VL_LAUNCHER_PATH};
  }
  for (const auto& a : options.args) argv.push_back(a);
  child_ = std::make_unique<Child>(argv, env, true);
}

// The launcher must be gone before its home is removed, or it could still write there. A root that
// came from the caller is kept.
LauncherRun::~LauncherRun() {
  child_.reset();
  if (keep_home_) return;
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

Json LauncherRun::result(const std::string& label, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The space after the label keeps "main" from matching a window whose label merely begins with
  // it.
  const std::string ok = "VANTOREL_TEST_RESULT " + label + " ";
  const std::string err = "VANTOREL_TEST_ERROR " + label + " ";
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : child_->lines()) {
      if (line.rfind(ok, 0) == 0) return Json::parse(line.substr(ok.size()));
      if (line.rfind(err, 0) == 0) {
        ADD_FAILURE() << "the test script failed in window " << label << ": " << line.substr(err.size())
                      << "\nlauncher output:\n"
                      << child_->output();
        return nullptr;
      }
    }
    // This returns at once when any such line was printed before, a LOADED line for example, so
    // the sleep below is what keeps the loop from spinning.
    child_->wait_line("VANTOREL_TEST_", 200ms);
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "no result from window " << label << "; launcher output:\n" << child_->output();
  return nullptr;
}

// Load lines printed earlier count as well, so this cannot tell a reload from the first load.
bool LauncherRun::wait_loaded(const std::string& label, std::chrono::milliseconds timeout) {
  return child_->wait_line("VANTOREL_TEST_LOADED " + label + " ", timeout).has_value();
}

// ---- helpers --------------------------------------------------------------------------------

std::optional<PixelStats> pixel_stats(const std::filesystem::path& png, const WindowGeometry& region) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(png.c_str(), &err);
  if (pb == nullptr) {
    g_clear_error(&err);
    return std::nullopt;
  }
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  // The region is cut to the picture: x = -10 with width 50 becomes columns 0 to 39, and the
  // result reports a width of 40. A region fully outside has no pixels and gives nullopt below.
  const int x0 = std::clamp(region.x, 0, w), y0 = std::clamp(region.y, 0, h);
  const int x1 = std::clamp(region.x + region.width, 0, w), y1 = std::clamp(region.y + region.height, 0, h);
  double sum = 0, sum2 = 0, red = 0, green = 0, blue = 0;
  long n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const guchar* p = px + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
      double grey = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      sum += grey;
      sum2 += grey * grey;
      red += p[0];
      green += p[1];
      blue += p[2];
      ++n;
    }
  }
  g_object_unref(pb);
  if (n == 0) return std::nullopt;
  PixelStats s;
  s.mean = sum / static_cast<double>(n);
  // Mean of the squares minus square of the mean: half the pixels at 0 and half at 200 give
  // sqrt(20000 - 10000) = 100. On a flat picture rounding can push the difference just below zero,
  // where sqrt would give NaN.
  s.stddev = std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - s.mean * s.mean));
  s.red = red / static_cast<double>(n);
  s.green = green / static_cast<double>(n);
  s.blue = blue / static_cast<double>(n);
  s.width = x1 - x0;
  s.height = y1 - y0;
  return s;
}

// Starts empty, so a picture found here later was taken by the current run and not left by an
// earlier one.
std::filesystem::path fresh_output_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VL_TEST_BINARY_DIR) / "test-output" / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

// Expects a dark page with some contrast. Each of six horizontal bands is checked by itself, since
// one white band (255) among five dark ones (20) has an overall mean of only about 59. A picture
// that cannot be read, or with fewer than six rows, is not painted.
bool looks_painted(const std::filesystem::path& png) {
  constexpr int kBands = 6;
  auto all = pixel_stats(png, {0, 0, 1 << 20, 1 << 20});  // clamped to the picture
  if (!all || all->stddev < 8) return false;
  for (int i = 0; i < kBands; ++i) {
    auto band = pixel_stats(png, {0, i * all->height / kBands, all->width, all->height / kBands});
    if (!band || band->mean > 150) return false;
  }
  return true;
}

void shoot(const XSession& x, const std::string& window, const std::filesystem::path& file) {
  auto painted_shot = [&] {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      x.run({"import", "-window", window, file.string()});
      if (std::filesystem::exists(file) && looks_painted(file)) return;
      std::this_thread::sleep_for(250ms);
    }
  };
  painted_shot();
  std::this_thread::sleep_for(500ms);
  // The page may still be resizing itself (auto-fit): a half-painted window is waited out too.
  painted_shot();
  // A failed ASSERT leaves only this function; the calling test carries on unless it checks for
  // the failure.
  ASSERT_TRUE(std::filesystem::exists(file)) << "no screenshot " << file;
  EXPECT_TRUE(looks_painted(file)) << "the window does not show the page: " << file;
}

// Less strict than shoot(): there is no limit on brightness and very little contrast is enough, so
// light pages and the whole screen can be taken too.
void snapshot(const XSession& x, const std::filesystem::path& file, const std::string& window) {
  // Something is shown: not one flat colour (a window that has not painted yet, a blank screen).
  const auto shows_something = [&] {
    auto all = pixel_stats(file, {0, 0, 1 << 20, 1 << 20});
    return all && all->stddev >= 1;
  };
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    x.run({"import", "-window", window, file.string()});
    if (std::filesystem::exists(file) && shows_something()) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "no screenshot " << file;
  ASSERT_TRUE(pixel_stats(file, {0, 0, 1 << 20, 1 << 20})) << "the screenshot cannot be read: " << file;
  EXPECT_TRUE(shows_something()) << "the screenshot shows nothing: " << file;
}

std::filesystem::path make_temp_dir(const std::string& tag) {
  // mkdtemp replaces the X's in place, so afterwards the string is the path of the new directory.
  // Removing it is up to the caller.
  std::string tmpl = (std::filesystem::temp_directory_path() / ("vl-desktop-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A missing file and invalid JSON both give a null value and never an exception, so a test can
// poll a file that is still being written.
Json read_json_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Json();
  std::stringstream text;
  text << in.rdbuf();
  Json j = Json::parse(text.str(), nullptr, false);
  return j.is_discarded() ? Json() : j;
}

std::string sha256_hex_of(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first and always two digits, so 0x0f becomes "0f" and the digest has 64
    // characters.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// cursor_ moves past every report it tests, the match included, so successive calls follow the
// page's history in order. If the second of three reports matches, the next call begins at the
// third. Reports that did not match are not offered again.
std::optional<Json> PageReports::wait_for(const std::function<bool(const Json&)>& pred,
                                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto states = reports();
    for (; cursor_ < states.size(); ++cursor_) {
      if (pred(states[cursor_])) return states[cursor_++];
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

// A match on the latest report leaves cursor_ alone, so a later wait_for may return that same
// report. Otherwise the search goes on from cursor_ and can still stop at an older report not yet
// passed.
std::optional<Json> PageReports::now_or_next(const std::function<bool(const Json&)>& pred,
                                             std::chrono::milliseconds timeout) {
  auto last = latest();
  if (last && pred(*last)) return last;
  return wait_for(pred, timeout);
}

void PageReports::skip_to_latest() {
  const auto n = reports().size();
  // Stops at the newest report and not behind it, so the next wait_for still tests what the page
  // shows now: with 5 reports the cursor becomes 4.
  cursor_ = n > 0 ? n - 1 : 0;
}

std::optional<Json> PageReports::latest() const {
  auto states = reports();
  if (states.empty()) return std::nullopt;
  return states.back();
}

std::vector<Json> PageReports::reports() const {
  std::vector<Json> out;
  for (const auto& line : launcher_.lines()) {
    const auto at = line.find(marker_);
    if (at == std::string::npos) continue;
    // Cutting after the last brace turns {"open":true} (page:3) into {"open":true}. Text that
    // still does not parse is left out below without an error.
    std::string body = line.substr(at + marker_.size());
    // The console writer may add a location after the message.
    if (auto end = body.rfind('}'); end != std::string::npos) body.resize(end + 1);
    Json j = Json::parse(body, nullptr, false);
    if (!j.is_discarded()) out.push_back(std::move(j));
  }
  return out;
}

std::string PageReports::history() const {
  std::string out;
  for (const auto& s : reports()) out += s.dump() + "\n";
  return out;
}

}  // namespace vl::desktop_test
