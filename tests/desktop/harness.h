// The real launcher under a real X server: each test gets its own Xvfb (a free display picked
// by the server itself), an openbox window manager, a private home and runtime folder, and a
// launcher process started in its own D-Bus session with the test hooks on, whose standard
// output is read line by line.
//
// Usage:
//   XSession x;                       // Xvfb + openbox
//   LauncherRun run(x, {.script = "return location.href;"});
//   auto r = run.result("main");      // the test script's answer in the main window
//   auto win = x.find_window("Vantorel Launcher");
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vl::desktop_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Generous: the CI machine has two cores and a web view takes a while to start there.
inline constexpr auto kStartTimeout = 90s;

// A started child process with its standard output and error collected as lines.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool capture);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  // Ends the process (SIGTERM, then SIGKILL) and its process group.
  void stop();
  // Waits for the process to end, and for its output to be read; the exit code, or nothing on
  // time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // The first line (from the start) that begins with prefix, waiting for it.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout);
  // Waits until the process's output has been read to its end (it closed its side).
  bool wait_output_end(std::chrono::milliseconds timeout);
  std::vector<std::string> lines() const;
  std::string output() const;

 private:
  void reader(int fd);
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::thread reader_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  bool closed_ = false;
};

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class XSession {
 public:
  // With compositor, xcompmgr runs too: transparent windows blend with what lies below.
  explicit XSession(bool compositor = false);
  ~XSession();
  const std::string& display() const { return display_; }
  // Runs a program on this display and answers its standard output (empty on failure).
  std::string run(const std::vector<std::string>& argv) const;
  // Visible top-level windows whose title is exactly name (X window ids).
  std::vector<std::string> find_windows(const std::string& name) const;
  // Waits until find_windows(name) finds at least one, and answers them (none on time-out).
  std::vector<std::string> wait_for_windows(const std::string& name,
                                            std::chrono::milliseconds timeout = kStartTimeout) const;
  std::optional<WindowGeometry> geometry(const std::string& window_id) const;
  // A PNG of the whole screen; empty on failure.
  std::filesystem::path screenshot(const std::filesystem::path& file) const;

 private:
  int xvfb_pid_ = -1;
  std::unique_ptr<Child> wm_;
  std::unique_ptr<Child> compositor_;
  std::string display_;
};

struct LaunchOptions {
  // Body of an async function run in every window's page after each load (`label` in scope).
  std::string script;
  // Extra windows made by the test hooks ("toast").
  std::string windows;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Runs with the run's private folder (data/, config/, home/ ...) before the launcher starts.
  std::function<void(const std::filesystem::path& root)> prepare;
  // The launcher's D-Bus session of its own gets an unlocked keyring (tests/with-keyring), so
  // it can keep signed-in accounts.
  bool keyring = false;
  // The run's private folder, kept after the run (a restart on the same data); a new temporary
  // folder, removed afterwards, when empty.
  std::filesystem::path root;
  // Start on the test's own D-Bus session (with its keyring, tests/with-keyring) instead of a
  // session of the launcher's own.
  bool test_session_bus = false;
};

// Page-script lines the chat tests share, to follow `if (label !== "main") return null;`: the
// helpers `until`, `buttons`, `panel` and `chatButton`, then the walk that signs a@b.c in from
// the chat panel's teaser and opens the conversation with Birch.
inline constexpr const char* kSignInToBirchScript = R"JS(
  const until = async (cond, what) => {
    for (let i = 0; i < 2400; i++) {
      const v = cond();
      if (v) return v;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("waited in vain for " + what);
  };
  const buttons = (root) => [...(root || document).querySelectorAll("button")];
  const panel = () => document.querySelector('[role="dialog"][aria-label="Messages"]');
  const chatButton = await until(
    () => buttons().find((b) => b.getAttribute("aria-label") === "Messages"), "the chat button");
  // Signed out, the panel offers the sign-in dialog.
  chatButton.click();
  const signIn = await until(
    () => panel() && buttons(panel()).find((b) => b.textContent.trim() === "Sign in"), "the teaser");
  signIn.click();
  const email = await until(() => document.querySelector('input[type="email"]'), "the sign-in dialog");
  const type = (el, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  };
  type(email, "a@b.c");
  type(document.querySelector('input[type="password"]'), "pw");
  email.form.requestSubmit();
  // The account change closes the panel; opened again, it shows the signed-in player's friends.
  await until(() => !document.querySelector('input[type="email"]') && !panel(), "the sign-in to end");
  chatButton.click();
  const entry = await until(
    () => panel() && buttons(panel()).find((b) => b.textContent.includes("Birch")), "Birch in the list");
  entry.click();
)JS";

// Options that run script in the pages (and make the extra windows).
inline LaunchOptions with_script(std::string script, std::string windows = {}) {
  LaunchOptions o;
  o.script = std::move(script);
  o.windows = std::move(windows);
  return o;
}

class LauncherRun {
 public:
  LauncherRun(const XSession& x, LaunchOptions options);
  ~LauncherRun();

  // The test script's settled value in the window with this label; fails the test on an
  // error line or a time-out.
  Json result(const std::string& label, std::chrono::milliseconds timeout = kStartTimeout);
  bool wait_loaded(const std::string& label, std::chrono::milliseconds timeout = kStartTimeout);
  Child& process() { return *child_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  bool keep_home_ = false;
  std::unique_ptr<Child> child_;
};

// Mean and standard deviation of the grey values of an image region (PNG), and the mean of each
// colour channel.
struct PixelStats {
  double mean = 0, stddev = 0;
  double red = 0, green = 0, blue = 0;
  int width = 0, height = 0;
};
std::optional<PixelStats> pixel_stats(const std::filesystem::path& png, const WindowGeometry& region);

// <build>/test-output/<name>, emptied: where a test keeps its screenshots for the eye.
std::filesystem::path fresh_output_dir(const std::string& name);
// Whether a screenshot of a launcher window shows the page: the page is dark all over, while a
// window that has not painted yet (or only partly, after a resize) shows the toolkit's light
// ground.
bool looks_painted(const std::filesystem::path& png);
// A screenshot of the launcher's window once it shows the page; fails the test when it never
// does. The screen may lag behind the page's state on a busy machine, so this waits for a
// painted window and then a little more.
void shoot(const XSession& x, const std::string& window, const std::filesystem::path& file);
// A screenshot of a window (the whole screen by default) for what is not the dark page all over
// (a toolkit dialog, a white frame); fails the test when it is missing, unreadable or of one
// flat colour (nothing shown).
void snapshot(const XSession& x, const std::filesystem::path& file, const std::string& window = "root");

// The JSON states a page script prints on the console after `marker` (one per line), read from
// a launcher's output in order. A cursor remembers how far wait_for has read.
class PageReports {
 public:
  PageReports(Child& launcher, std::string marker) : launcher_(launcher), marker_(std::move(marker)) {}

  // The first report from the cursor on that satisfies pred; the cursor moves past it.
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds timeout);
  // The newest report when it satisfies pred, else the next one that does.
  std::optional<Json> now_or_next(const std::function<bool(const Json&)>& pred, std::chrono::milliseconds timeout);
  // Moves the cursor to the newest report, which wait_for then looks at first: what the page
  // reported before an action of the test is not taken for the action's outcome.
  void skip_to_latest();
  // The newest report, wherever the cursor is.
  std::optional<Json> latest() const;
  std::vector<Json> reports() const;
  // Every report, one per line, for failure messages.
  std::string history() const;

 private:
  Child& launcher_;
  std::string marker_;
  std::size_t cursor_ = 0;
};

// For LaunchOptions::prepare: GTK's animation switch off in the run's settings, which the web
// view passes to the page as reduced motion. The hero picture's drift would otherwise keep the
// cores of a web view without a GPU busy, and places would move under the pointer.
void reduce_motion(const std::filesystem::path& root);

std::filesystem::path make_temp_dir(const std::string& tag);

// A new temporary folder (make_temp_dir), removed with everything in it at the end of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) : path_(make_temp_dir(tag)) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The JSON document in a file; null when the file is missing or does not parse.
Json read_json_file(const std::filesystem::path& p);
std::string sha256_hex_of(const std::string& bytes);

}  // namespace vl::desktop_test
