// The toolkit side of GtkApp: the web context and its scheme, the window registry, the main
// loop with its one queueing primitive for desktop::MainThread, and the routing of the pages'
// calls.
//
// Thread safety: on_main, main, post, run_on_main, create_window, find, live_windows, emit,
// request_exit, next_listener_id and the public atomics may be used from any thread;
// everything else runs on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/gobject.h"
#include "desktop/gtk/gtk_app.h"
#include "desktop/gtk/web_window.h"
#include "desktop/main_thread.h"

namespace vl {
class CommandTable;
}

namespace vl::desktop::gtk {

class TestHooks;

using Reply = std::function<void(Result<Json>)>;

// The custom scheme of the application's pages and the origin they are served from.
inline constexpr const char* kScheme = "vantorel";
inline constexpr const char* kOrigin = "vantorel://localhost";
// "index.html?view=toast" -> "vantorel://localhost/index.html?view=toast"
std::string page_url(std::string_view relative);
// True for an address on the application's own origin.
bool is_own_url(std::string_view url);
// Whether some frame of a window may be navigated to url: the application's own pages, web
// addresses (the in-app browser's frame) and a frame's inline document. Anything else (about:blank,
// data:, file: ...) would only ever replace the window's page.
bool frame_may_navigate_to(std::string_view url);

// How the web process keeps its memory down while the launcher idles (app_core.cpp): a limit of
// 400 MB, releasing what it does not need above 40 MB, collecting harder above 200 MB, looked
// at every 30 s. New settings the caller frees (webkit_memory_pressure_settings_free).
inline constexpr unsigned kWebMemoryLimitMb = 400;
inline constexpr double kWebConservativeThreshold = 0.1;
inline constexpr double kWebStrictThreshold = 0.5;
inline constexpr double kWebMemoryPollSeconds = 30;
// After the last window's first page has loaded, the time the start-up's answers (news, the
// update check, the server status) take to arrive and be handed to the pages.
inline constexpr std::chrono::seconds kStartupTrimDelay{5};
WebKitMemoryPressureSettings* idle_memory_pressure_settings();

class AppCore {
 public:
  explicit AppCore(GtkApp& app);
  ~AppCore();

  Status init();  // main thread, once

  // The hop to the main thread that window operations from workers go through.
  const MainThread& main() const { return main_; }
  bool on_main() const { return main_.is_current(); }
  // Queues fn to the main thread (never runs it in the caller's thread).
  void post(std::function<void()> fn) { main_.post(std::move(fn)); }
  // Runs fn at once on the main thread, else queues it there.
  void run_on_main(std::function<void()> fn) { main_.run(std::move(fn)); }

  // Makes and registers a window; off the main thread this waits for the main thread, for at
  // most a few seconds.
  Result<std::shared_ptr<WebWindow>> create_window(const WindowOptions& options);
  std::shared_ptr<WebWindow> find(std::string_view label);
  std::vector<std::shared_ptr<WebWindow>> live_windows();
  // Called by a window when the toolkit destroys it.
  void window_destroyed(const std::string& label);
  // Ends the loop, as when the last window of an application closes, when no window is left
  // and nothing keeps the launcher running without one.
  void end_if_no_windows();

  // Routes one call of a page: plugin commands through the permission check to their
  // implementation, launcher commands to the dispatch. reply may be called from any thread.
  void handle_call(WebWindow& window, std::string cmd, Json args, const Reply& reply);

  void emit(std::string_view event, const Json& payload, const std::string* only_label);
  void request_exit(int code);
  int run(const std::function<void()>& setup);

  // A close request of a window: true keeps the window.
  bool close_requested(WebWindow& window);

  GtkApp& app() { return app_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  GdkPixbuf* default_icon() const { return icon_.get(); }
  // The default icon list of every window, smallest first (the 32 px default icon among them).
  const std::vector<Ref<GdkPixbuf>>& icons() const { return icons_; }
  TestHooks* hooks() const { return hooks_.get(); }
  std::int64_t next_listener_id() { return next_listener_id_.fetch_add(1); }
  // The X server time of the player's last click or key press in any of the launcher's windows
  // (GDK_CURRENT_TIME before the first). Bringing a window forward because of that input (a
  // click on a toast) carries this time, so the window manager's focus-stealing prevention
  // sees a request that follows the player's own action. Main thread.
  void note_user_input(std::uint32_t time);
  std::uint32_t last_user_input() const { return last_user_input_; }
  // A window's first page has finished loading. Once every window's has, the start-up is over:
  // kStartupTrimDelay later (once) the heap that the start-up's work left free goes back to the
  // system (malloc_trim). Main thread.
  void first_page_loaded();

  Runtime runtime;
  std::unique_ptr<Autostart> autostart;
  std::unique_ptr<Opener> opener;
  GtkApp::CloseHandler close_handler;
  std::atomic<bool> keep_running_without_windows{false};

 private:
  GtkApp& app_;
  // The GTK side of the hop: g_main_context_invoke on the loop's context.
  void invoke_on_main_context(std::function<void()> fn);

  GMainContext* context_ = nullptr;
  MainThread main_;
  Owned<GMainLoop, g_main_loop_unref> loop_;
  Ref<WebKitWebContext> web_context_;
  Ref<GdkPixbuf> icon_;
  std::vector<Ref<GdkPixbuf>> icons_;
  std::unique_ptr<TestHooks> hooks_;

  std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;

  std::atomic<bool> exiting_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<std::int64_t> next_listener_id_{1};
  std::uint32_t last_user_input_ = 0;  // GDK_CURRENT_TIME
  bool trim_scheduled_ = false;
};

}  // namespace vl::desktop::gtk
