#include "desktop/gtk/gtk_app.h"

#include <malloc.h>

#include <clocale>
#include <string>

#include "app/config.h"
#include "build_config.h"
#include "desktop/gtk/app_core.h"
#include "desktop/gtk/compat.h"
#include "desktop/gtk/launcher_entry.h"
#include "desktop/input_method.h"
#include "desktop/product.h"
#include "desktop/unread_count.h"
#include "util/exercise_record.h"
#include "util/log.h"
#include "util/process.h"

namespace vl::desktop::gtk {

namespace {
constexpr int kMallocArenas = 2;
}  // namespace

GtkApp::GtkApp() : core_(std::make_unique<AppCore>(*this)) {}

GtkApp::~GtkApp() { core_->runtime.shutdown(); }

namespace {
std::optional<std::string_view> env(const char* name) {
  const char* v = g_getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

// What the launcher asks of the toolkit for every window, before the first one exists. The
// dark variant of the theme is asked for later (compat::prefer_dark_theme).
void configure_toolkit_settings() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;

  // The setting is read once the first text field takes the focus, and the desktop's value
  // (XSETTINGS, settings.ini) is in place once the display is open.
  gchar* im_setting = nullptr;
  g_object_get(settings, "gtk-im-module", &im_setting, nullptr);
  const std::optional<std::string_view> setting =
      im_setting != nullptr ? std::optional<std::string_view>(im_setting) : std::nullopt;
  const char* current = setlocale(LC_CTYPE, nullptr);  // gtk_init took the player's locale
  const std::string ctype = current != nullptr ? current : "";
  const bool simple = wants_simple_input_method({env("GTK_IM_MODULE"), env("XMODIFIERS"), setting, ctype});
  g_free(im_setting);
  if (simple) {
    // The setting, not GTK_IM_MODULE: programs the launcher starts (the game, a browser) keep
    // the environment the player gave it.
    g_object_set(settings, "gtk-im-module", kSimpleInputMethod, nullptr);
    log::get(log::kCore)->info("input method: none named for the locale {}, using the toolkit's simple one", ctype);
  }
}
}  // namespace

Result<std::unique_ptr<GtkApp>> GtkApp::create() {
  // Before any thread starts. The launcher's threads (the task pool sized for tasks that wait on
  // the network, the loops, the toolkit's own) mostly wait; with glibc's default of an arena per
  // thread (up to eight per core) the memory each keeps free stays apart, about 2 MiB more at
  // idle than two arenas shared by all.
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  // For the web view's processes, which WebKit starts with this environment; the programs the
  // launcher starts itself get it without (child_environment, GioOpener).
  set_web_process_environment();
  // X11 only: the window operations the launcher relies on (placing, skip-taskbar, keep-above,
  // input pass-through) are X11's; on a Wayland desktop this runs on XWayland.
  gdk_set_allowed_backends("x11");
  g_set_prgname("vantorel-launcher");
  g_set_application_name(kProductName);
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open the X11 display (is DISPLAY set?)");
  }
  configure_toolkit_settings();
  std::unique_ptr<GtkApp> app(new GtkApp());
  if (auto r = app->core_->init(); !r) return fail(r.error());
  app->manage<UnreadCount>().show = [a = app.get()](std::int64_t count) { a->set_unread_count(count); };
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

void GtkApp::set_unread_count(std::int64_t count) {
  run_on_main([this, count] {
    if (!launcher_entry_) launcher_entry_ = std::make_unique<LauncherEntry>(std::string(kAppIdentifier) + ".desktop");
    launcher_entry_->set_count(count);
  });
}

}  // namespace vl::desktop::gtk
