#include "desktop/gtk/gtk_app.h"

#include "app/config.h"
#include "build_config.h"
#include "desktop/gtk/app_core.h"
#include "desktop/gtk/compat.h"
#include "desktop/product.h"
#include "util/exercise_record.h"

namespace vl::desktop::gtk {

GtkApp::GtkApp() : core_(std::make_unique<AppCore>(*this)) {}

GtkApp::~GtkApp() { core_->runtime.shutdown(); }

Result<std::unique_ptr<GtkApp>> GtkApp::create() {
  // X11 only: the window operations the launcher relies on (placing, skip-taskbar, keep-above,
  // input pass-through) are X11's; on a Wayland desktop this runs on XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("vantorel-launcher");
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open the X11 display (is DISPLAY set?)");
  }
  std::unique_ptr<GtkApp> app(new GtkApp());
  if (auto r = app->core_->init(); !r) return fail(r.error());
  return app;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowOptions& options) {
  auto w = core_->create_window(options);
  if (!w) return fail(w.error());
  return std::shared_ptr<Window>(*w);
}

Status GtkApp::create_configured_windows() {
  for (const auto& options : app::configured_windows()) {
    if (!options.create) continue;
    if (auto w = core_->create_window(options); !w) return fail(w.error());
  }
  return {};
}

void GtkApp::set_close_handler(CloseHandler handler) { core_->close_handler = std::move(handler); }
void GtkApp::set_keep_running_without_windows(bool keep) {
  core_->keep_running_without_windows = keep;
  if (!keep) core_->end_if_no_windows();
}
void GtkApp::set_autostart(std::unique_ptr<Autostart> autostart) { core_->autostart = std::move(autostart); }

void GtkApp::when_page_loaded(std::string_view label, std::function<void()> fn) {
  core_->run_on_main([this, label = std::string(label), fn = std::move(fn)]() mutable {
    if (auto w = core_->find(label)) {
      w->when_page_loaded(std::move(fn));
    } else {
      fn();
    }
  });
}

int GtkApp::run(std::function<void(GtkApp&)> setup) {
  std::function<void()> start;
  if (setup) start = [this, setup = std::move(setup)] { setup(*this); };
  return core_->run(start);
}

bool GtkApp::on_main_thread() const { return core_->on_main(); }

std::shared_ptr<Window> GtkApp::window(std::string_view label) { return core_->find(label); }
void GtkApp::emit(std::string_view event, const Json& payload) {
  exercise_record::event(event);
  core_->emit(event, payload, nullptr);
}
void GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  exercise_record::event(event);
  const std::string l(label);
  core_->emit(event, payload, &l);
}
void GtkApp::exit(int code) { core_->request_exit(code); }
void GtkApp::run_on_main(std::function<void()> fn) { core_->run_on_main(std::move(fn)); }
std::string GtkApp::version() const { return build::kVersion; }
std::string GtkApp::name() const { return kProductName; }
std::string GtkApp::identifier() const { return kAppIdentifier; }
Runtime& GtkApp::runtime() { return core_->runtime; }
Autostart& GtkApp::autostart() { return *core_->autostart; }
Opener& GtkApp::opener() { return *core_->opener; }

}  // namespace vl::desktop::gtk
