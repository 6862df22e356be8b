// The application handle on GTK 3 + WebKitGTK (X11): windows by label, each a web view on the
// application's own pages served from the embedded files ("vantorel://localhost/..."), the
// page bridge (calls with a per-load key, events), the permission check of plugin commands,
// the event loop and exit.
//
// This header includes no toolkit header, so start-up code outside desktop/gtk can use it.
//
// Thread safety:
// - create() and run() are called on the main thread (the one that runs the loop).
// - Every App member (window, emit, emit_to, exit, run_on_main, ...) may be called from any
//   thread; toolkit work is marshalled to the main thread through desktop::MainThread, whose
//   one primitive here is g_main_context_invoke.
// - Window operations from a worker: changes (show, hide, set_size, ...) are queued to the main
//   thread and return at once; queries (is_visible, inner_size, ...) wait for the main thread,
//   for at most 5 s. Do not query a window while holding a lock the main thread may wait for.
// - create_window may be called from any thread; off the main thread it waits for the main
//   thread (same rule as queries).
// - set_close_handler and set_autostart are called before run().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/window_options.h"
#include "util/result.h"

namespace vl::desktop::gtk {

class AppCore;
class LauncherEntry;

class GtkApp : public App {
 public:
  // Initialises GTK on the X11 back end, the web context with its storage folders and the
  // "vantorel" scheme that serves the embedded files. Fails when no display can be opened.
  static Result<std::unique_ptr<GtkApp>> create();
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Makes a window with a web view on options.url (a page of the application's own files).
  // Fails when a window with that label exists already.
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  // Makes the windows of the application configuration that are created at start.
  Status create_configured_windows();

  // Called on the main thread for a close request of any window (the title bar's close
  // button, the window manager). Answer true to keep the window (the handler may hide it);
  // false lets it close. Without a handler windows close.
  using CloseHandler = std::function<bool(Window& window)>;
  void set_close_handler(CloseHandler handler);

  void set_autostart(std::unique_ptr<Autostart> autostart);

  // While set, the loop goes on when the last window has gone: a tray icon a panel shows keeps
  // the launcher alive (closing the main window with close-to-tray off leaves the tray). When
  // it is cleared with no window left, the loop ends. Main thread.
  void set_keep_running_without_windows(bool keep);

  // Runs fn on the main thread once the window's first page has loaded (at once without such a
  // window): a question for the player comes over the painted page, not a blank window.
  void when_page_loaded(std::string_view label, std::function<void()> fn);

  // Runs the event loop on the main thread. setup runs once on the main thread when the loop
  // starts. Returns the code given to exit(), or 0 when the last window has gone.
  int run(std::function<void(GtkApp& app)> setup = {});

  // True on the thread that runs the loop.
  bool on_main_thread() const;

  // ---- App -------------------------------------------------------------------------------
  std::shared_ptr<Window> window(std::string_view label) override;
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> fn) override;
  std::string version() const override;
  std::string name() const override;
  std::string identifier() const override;
  Runtime& runtime() override;
  Autostart& autostart() override;
  Opener& opener() override;
  // The unread count as the com.canonical.Unity.LauncherEntry count of the launcher's desktop
  // entry; also registered as the application's desktop::UnreadCount.
  void set_unread_count(std::int64_t count);

  // The toolkit side (desktop/gtk only).
  AppCore& core() { return *core_; }

 private:
  GtkApp();
  std::unique_ptr<AppCore> core_;
  std::unique_ptr<LauncherEntry> launcher_entry_;  // made at the first count, main thread
};

}  // namespace vl::desktop::gtk
