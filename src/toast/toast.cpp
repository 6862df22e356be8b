#include "toast/toast.h"

#include <limits>

#include "toast/placement.h"
#include "ui/main_window.h"
#include "util/log.h"

namespace vl::toast {

Json ToastPayload::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["title"] = title;
  j["body"] = body;
  if (category) j["category"] = *category;
  if (peer_id) j["peer_id"] = *peer_id;
  return j;
}

std::int64_t monotonic_seconds() {
  // Offset by one so that no reading is 0, which stands for "no toast up".
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count() +
         1;
}

// ---- state ----------------------------------------------------------------------------------

SecondsClock seconds_of(desktop::LoopClock& clock) {
  return
      [&clock] { return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count() + 1; };
}

namespace {

// The same window: one owner, whether or not it is still alive.
bool same_window(const std::weak_ptr<const void>& a, const ToastState::WindowRef& b) {
  return b != nullptr && !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

ToastState::Plan ToastState::admit(const WindowRef& window, ToastPayload payload) {
  std::lock_guard lk(mu_);
  if (same_window(ready_window_, window)) {
    last_toast_at = now();
    return Plan::EmitNow;
  }
  pending_.push_back(std::move(payload));
  while (pending_.size() > kQueueBound) pending_.pop_front();
  return Plan::Queued;
}

std::vector<ToastPayload> ToastState::take_pending(const WindowRef& window) {
  std::lock_guard lk(mu_);
  ready_window_ = window;
  std::vector<ToastPayload> out(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  if (!out.empty()) last_toast_at = now();
  return out;
}

void ToastState::page_gone() {
  std::lock_guard lk(mu_);
  ready_window_.reset();
}

ToastState::SizeChange ToastState::apply_size(double width, double height) {
  std::lock_guard lk(mu_);
  SizeChange c;
  c.unchanged = last_size_ && last_size_->first == width && last_size_->second == height;
  c.was_hidden = !last_size_;
  last_size_ = std::pair{width, height};
  // Shown from hidden: the watchdog measures from now, however long its toasts waited.
  if (c.was_hidden) last_toast_at = now();
  return c;
}

void ToastState::clear_size() {
  std::lock_guard lk(mu_);
  last_size_.reset();
}

void ToastState::forget_size(double width, double height) {
  std::lock_guard lk(mu_);
  if (last_size_ && last_size_->first == width && last_size_->second == height) last_size_.reset();
}

bool ToastState::sized() const {
  std::lock_guard lk(mu_);
  return last_size_.has_value();
}

// ---- raising a toast ------------------------------------------------------------------------

Status show_toast(desktop::App& app, const ToastPayload& payload) {
  if (auto* sink = app.try_state<ToastSink>(); sink != nullptr && sink->show) return sink->show(payload);
  auto* state = app.try_state<ToastState>();
  auto window = app.window(kToastLabel);
  const bool existed = window != nullptr;
  if (!existed) {
    auto built = build_toast_window(app);
    // A failure because another caller made the window in the meantime is no failure: that
    // window, whose page may have called in already, serves this toast too.
    window = built ? *built : app.window(kToastLabel);
    if (!window) {
      if (state != nullptr) (void)state->admit(nullptr, payload);
      log::get(log::kToast)->warn("toast: failed to create popup window: {}", built.error());
      return fail(built.error());
    }
  }
  bool emit_now = existed;
  if (state != nullptr) emit_now = state->admit(window, payload) == ToastState::Plan::EmitNow;
  if (emit_now) app.emit_to(kToastLabel, kToastShowEvent, payload.to_json());
  log::get(log::kToast)
      ->info("toast: toast {} {}", payload.id, emit_now ? "sent to the popup" : "queued for the popup");
  return {};
}

// ---- the window -----------------------------------------------------------------------------

Result<std::shared_ptr<desktop::Window>> build_toast_window(desktop::App& app) {
  desktop::WindowOptions o;
  o.label = kToastLabel;
  o.url = kToastPage;
  o.title = "Vantorel";
  o.width = kPopupWidth;
  o.height = kPopupHeight;
  o.resizable = false;
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.always_on_top = true;
  o.focus = false;
  o.focusable = false;
  o.skip_taskbar = true;
  o.notification = true;
  o.shadow = false;
  o.maximizable = false;
  o.minimizable = false;
  // Made hidden at start: its page waits for the main window's first complete frame, which the
  // player is waiting for; a toast raised meanwhile waits in the queue for this page.
  o.load_after = ui::kMainWindowLabel;
  // A reloaded or crashed page has lost its listener: toasts wait for the new page to call in
  // rather than being sent into nothing (the desktop layer reloads a crashed page).
  o.on_page_gone = [&app] {
    if (auto* state = app.try_state<ToastState>()) state->page_gone();
  };
  return app.create_window(o);
}

void prewarm_toast_window(desktop::App& app) {
  if (app.window(kToastLabel)) return;
  if (auto built = build_toast_window(app); built) {
    log::get(log::kToast)->info("toast: prewarmed hidden popup window");
  } else {
    log::get(log::kToast)->warn("toast: prewarm failed: {}", built.error());
  }
}

Json toast_window_ready(desktop::App& app) {
  Json out = Json::array();
  if (auto* state = app.try_state<ToastState>()) {
    for (const auto& t : state->take_pending(app.window(kToastLabel))) out.push_back(t.to_json());
  }
  return out;
}

namespace {

// The main window's monitor, else the pop-up's own (the desktop layer answers the primary
// monitor for a window that is on none).
std::optional<desktop::MonitorInfo> popup_monitor(desktop::App& app, desktop::Window& popup) {
  if (auto main = app.window(ui::kMainWindowLabel)) {
    if (auto m = main->current_monitor(); m && *m) return **m;
  }
  if (auto m = popup.current_monitor(); m && *m) return **m;
  return std::nullopt;
}

}  // namespace

void show_toast_window(desktop::App& app, double width, double height) {
  auto popup = app.window(kToastLabel);
  if (!popup) return;
  const double w = clamp_side(width, kPopupWidth);
  const double h = clamp_side(height, kPopupHeight);
  auto* state = app.try_state<ToastState>();
  ToastState::SizeChange change{false, true};
  if (state != nullptr) change = state->apply_size(w, h);
  if (change.unchanged) return;

  (void)popup->set_size({w, h});
  if (auto m = popup_monitor(app, *popup)) {
    (void)popup->set_position(toast_position(m->bounds, m->scale, w, h));
  } else {
    log::get(log::kToast)->warn("toast: no monitor resolved — leaving the popup at its last position");
  }
  if (!change.was_hidden) return;
  (void)popup->set_ignore_cursor_events(false);
  if (auto shown = popup->show(); !shown) {
    log::get(log::kToast)->warn("toast: failed to show popup: {}", shown.error());
    // Otherwise every later request of the same size would count as already shown.
    if (state != nullptr) state->forget_size(w, h);
    return;
  }
  if (state != nullptr) state->popup_shown = true;
}

void hide_toast_window(desktop::App& app) {
  auto* state = app.try_state<ToastState>();
  if (state != nullptr) {
    state->clear_size();
    state->last_toast_at = 0;
  }
  auto popup = app.window(kToastLabel);
  if (!popup) return;
  (void)popup->hide();
  if (state != nullptr && state->popup_shown) (void)popup->set_ignore_cursor_events(true);
}

// ---- the watchdog ---------------------------------------------------------------------------

void toast_watchdog_tick(desktop::App& app) {
  auto* state = app.try_state<ToastState>();
  if (state == nullptr) return;
  const std::int64_t last = state->last_toast_at;
  const bool sized = state->sized();
  const std::int64_t now = state->now();
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(now, last, &elapsed)) {
    elapsed = last < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  if (last == 0 || !sized || elapsed <= kWatchdogThresholdSeconds) return;
  log::get(log::kToast)
      ->warn("toast: popup still up {}s after the last toast — force-hiding (webview stopped responding?)", elapsed);
  hide_toast_window(app);
}

void run_toast_watchdog(desktop::App& app, desktop::LoopClock& clock, std::chrono::milliseconds period) {
  desktop::run_every(clock, period, [&app] { toast_watchdog_tick(app); });
}

void toast_watchdog(desktop::App& app, std::chrono::milliseconds period) {
  app.runtime().spawn_detached([&app, period] { run_toast_watchdog(app, app.runtime().clock(), period); });
}

}  // namespace vl::toast
