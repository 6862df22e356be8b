// One window of the application: a GtkWindow holding a WebKitWebView on one of the
// application's own pages. Its members live in files named for what they hold:
// - web_window.cpp: making the window from its options, its toolkit signals, closing;
// - window_operations.cpp: the operations of desktop::Window (show, hide, size, position ...);
// - page_bridge.cpp: the page bridge of its web view (the per-load key, the call handler with
//   reply, navigation kept on the app's own pages, event delivery and listeners);
// - monitors.cpp: the monitor it is on, every monitor, their geometry and the scale.
//
// Thread safety: the desktop::Window members may be called from any thread: they hop to the
// main thread through desktop::MainThread (changes are queued and return at once; queries
// wait for the main thread's answer for at most 5 s). closed(), label() and
// describe() may be called from any thread too. Every other member runs on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/app.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/gobject.h"
#include "desktop/main_thread.h"
#include "desktop/window_options.h"

namespace vl::desktop::gtk {

class AppCore;

// What the main page marks (performance.mark) two animation frames after its first render that
// shows the player's real state: its first complete frame is on screen.
inline constexpr const char* kFirstFrameMark = "vantorel:first-right-frame";
// How long after its load a page that marks nothing counts as shown: about when the main page's
// first frame is up on a quiet machine. Short, because the pop-up's page waits for it and a toast
// raised meanwhile waits for that page.
inline constexpr std::chrono::milliseconds kFirstFrameWait{1000};

// The physical-pixel geometry of a monitor as the page's monitor queries answer it.
struct MonitorGeometry {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // whole monitor, physical pixels
  MonitorInfo work_area;                    // its work area, physical pixels
  double scale = 1.0;
};

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(AppCore& app, WindowOptions options);
  ~WebWindow() override;

  // Builds the toolkit objects and starts loading the page (or has it wait for the window it
  // loads after). Main thread.
  Status build();

  // ---- desktop::Window -------------------------------------------------------------------
  std::string label() const override { return options_.label; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status set_focus() override;
  Status request_attention() override;
  Status set_skip_taskbar(bool skip) override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_focused() override;
  Status set_size(Size logical) override;
  Result<Size> inner_size() override;
  Status set_position(Position physical) override;
  Result<Position> outer_position() override;
  Status center() override;
  Result<std::optional<MonitorInfo>> current_monitor() override;
  Result<double> scale_factor() override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_overlay_badge(bool shown) override;
  Status close() override;

  // ---- any thread ------------------------------------------------------------------------
  bool closed() const { return closed_.load(); }
  // How errors name the window: "window `main`".
  std::string describe() const;

  // ---- main thread -----------------------------------------------------------------------
  GtkWindow* gtk_window() const { return closed() ? nullptr : window_; }
  WebKitWebView* web_view() const { return closed() ? nullptr : view_; }
  const WindowOptions& options() const { return options_; }
  // Runs a script in the page's top frame (events); dropped when the window is gone.
  void run_script(const std::string& script);

  // Monitor queries of the page (main thread).
  std::optional<MonitorGeometry> monitor_geometry();
  std::vector<MonitorGeometry> all_monitors();
  std::optional<MonitorGeometry> primary_monitor();
  int scale() const;

  // Event listeners the page registered (plugin:event|listen), by id; cleared on every load.
  std::int64_t add_listener(std::string event);
  void remove_listener(const std::string& event, std::int64_t id);

  // The current page address, when it is one of the application's own pages.
  bool showing_own_page() const;

  // Runs fn once the first page has loaded (at once when it has); when the window goes first,
  // fn runs then.
  void when_page_loaded(std::function<void()> fn);
  // Runs fn once the first page has shown its first complete frame (at once when it has): the
  // page marks it (kFirstFrameMark); a page that marks nothing counts as shown kFirstFrameWait
  // after its load finished, and a page loaded in a window that is not shown (nothing is drawn
  // to wait for) as soon as it has loaded. When the window goes first, fn runs then.
  void when_first_frame(std::function<void()> fn);
  bool page_loaded() const { return page_loaded_; }

  // The key the current page was given (tests only).
  const std::string& current_key() const { return key_; }

 private:
  friend struct WindowSignals;
  friend struct BridgeSignals;
  friend struct FirstFrameSignals;

  // A change or a query of this window through the main-thread hop.
  template <class F>
  Status change(F&& f) {
    return main_.change(shared_from_this(), std::forward<F>(f));
  }
  template <class T, class F>
  Result<T> query(F&& f) {
    return main_.query<T>(shared_from_this(), std::forward<F>(f));
  }
  // The monitor the window is on, else the primary one, else the first (monitors.cpp).
  GdkMonitor* gdk_monitor() const;

  void apply_options();
  // Starts loading the page, at once or once `options_.load_after`'s page has loaded.
  void load_page();
  // Registers the call handler and the web view's page signals (page_bridge.cpp).
  void install_bridge();
  void rotate_key();
  void on_load_changed(WebKitLoadEvent event);
  // At the first page's load: watches for its first frame (when_first_frame).
  void watch_first_frame();
  void first_frame_shown(const char* how);
  void paint_background(std::uint32_t rgb);
  // The page went away (a new load, or its process ended): tells whoever asked (options).
  void page_gone();
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  gboolean on_load_failed(const char* uri, GError* error);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean on_delete();
  void on_destroy();
  void do_center();
  // The size asked for last until the window manager applies it, else the current one.
  std::pair<int, int> logical_size() const;
  void apply_icon();

  AppCore& app_;
  const MainThread& main_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;    // owned by the toolkit's list of toplevels until destroyed
  WebKitWebView* view_ = nullptr;  // a child of window_
  Ref<WebKitUserContentManager> content_;
  Ref<WebKitSettings> settings_;
  Owned<WebKitUserScript, webkit_user_script_unref> bridge_script_;
  std::vector<Connection> signals_;
  std::atomic<bool> closed_{false};

  std::string key_;          // of the committed page
  std::string pending_key_;  // of the page being loaded

  std::map<std::int64_t, std::string> listeners_;
  bool ever_shown_ = false;
  bool page_loaded_ = false;
  std::vector<std::function<void()>> on_page_loaded_;
  bool first_frame_ = false;
  std::vector<std::function<void()>> on_first_frame_;
  bool badge_ = false;
  bool ignore_cursor_ = false;
  int crash_reloads_ = 0;
  std::optional<std::pair<int, int>> requested_size_;  // logical, until the window manager applies it
};

}  // namespace vl::desktop::gtk
