// The application handle that command bodies and background tasks are written against. Only
// desktop/gtk implements it for real windows; desktop/headless.h implements it without any.
//
// Thread safety: every member may be called from any thread. Calls that touch windows hop to
// the main thread themselves; none of them waits for the main thread while the caller holds a
// lock of its own, so a worker never deadlocks against the event loop.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "desktop/credential_store.h"
#include "desktop/runtime.h"
#include "desktop/window_options.h"
#include "util/json.h"
#include "util/result.h"

namespace vl {
class CommandTable;
}  // namespace vl

namespace vl::desktop {

struct MonitorInfo {
  int x = 0, y = 0;           // work area origin, physical pixels
  int width = 0, height = 0;  // work area size, physical pixels
  double scale = 1.0;
  std::string name;
  // The whole monitor, panels included, physical pixels.
  struct Bounds {
    int x = 0, y = 0, width = 0, height = 0;
  } bounds;
};

struct Size {
  double width = 0, height = 0;
};

struct Position {
  int x = 0, y = 0;
};

// One window by label. Operations on a window that has been closed fail with a text.
// Thread safety: every member may be called from any thread. Changes (show, set_size, ...)
// are queued to the main thread and return at once; queries (is_visible, inner_size, ...)
// wait for the main thread's answer, for at most 5 s (desktop/main_thread.h).
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;  // present; request attention when focus is refused
  virtual Status request_attention() = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Status set_size(Size logical) = 0;
  virtual Result<Size> inner_size() = 0;  // physical pixels
  virtual Status set_position(Position physical) = 0;
  virtual Result<Position> outer_position() = 0;
  virtual Status center() = 0;
  virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // A small overlay drawn on the window's taskbar entry; none removes it.
  virtual Status set_overlay_badge(bool shown) = 0;
  virtual Status close() = 0;
};

// Launch at login for the current user.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// Opens an address or folder with the desktop's default handler, never through a shell.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& url_or_path) = 0;
};

class App {
 public:
  virtual ~App() = default;

  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Makes a window with a web view on one of the application's pages; fails when the label is
  // taken or this desktop layer has no windows. Off the main thread it waits for the main thread.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) {
    return fail("cannot create window `" + options.label + "`: this desktop layer has no windows");
  }
  // Sends an event to every window's page / to one window's page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Ends the event loop and the process with this exit code.
  virtual void exit(int code) = 0;
  // Runs fn on the main thread (at once when already there).
  virtual void run_on_main(std::function<void()> fn) = 0;

  virtual std::string version() const = 0;
  virtual std::string name() const = 0;
  virtual std::string identifier() const = 0;

  virtual Runtime& runtime() = 0;
  virtual Autostart& autostart() = 0;
  virtual Opener& opener() = 0;

  // What the program that made the application hands it (its main, the composition root),
  // before the handle is shared:
  // - the commands the pages may call; none until then, and every call is refused as not found;
  void set_commands(const CommandTable& table) { commands_.store(&table, std::memory_order_release); }
  const CommandTable* commands() const { return commands_.load(std::memory_order_acquire); }
  // - the secure storage of the account vault; until then (and after a null one) a store that
  //   answers every call as Unavailable.
  void set_credentials(std::unique_ptr<CredentialStore> store) {
    credentials_ = store ? std::move(store) : make_unavailable_credential_store();
  }
  CredentialStore& credentials() { return *credentials_; }

  // Managed state: one value per type, registered once, shared by every caller.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    std::lock_guard lk(state_mu_);
    auto [it, inserted] = state_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return *std::any_cast<std::shared_ptr<T>&>(it->second);
  }
  template <class T>
  T* try_state() {
    std::lock_guard lk(state_mu_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>&>(it->second).get();
  }

 private:
  std::atomic<const CommandTable*> commands_{nullptr};
  std::unique_ptr<CredentialStore> credentials_ = make_unavailable_credential_store();
  std::mutex state_mu_;
  std::unordered_map<std::type_index, std::any> state_;
};

}  // namespace vl::desktop
