#include "lib.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "desktop/assets.h"
#include "desktop/gtk/dialogs.h"
#include "desktop/gtk/glib_log.h"
#include "desktop/gtk/gtk_app.h"
#include "desktop/gtk/tray.h"
#include "main_window.h"
#include "startup/launch.h"
#include "startup/setup.h"
#include "startup/tray_menu.h"
#include "util/log.h"

namespace vl {

namespace {

// What the application is made from: the configuration built into the executable and the
// embedded front end.
struct AppContext {
  const app::ProductSettings* product = nullptr;
  const std::vector<desktop::WindowOptions>* windows = nullptr;
  const app::UpdaterSettings* updater = nullptr;
  const desktop::AssetTable* assets = nullptr;
};

AppContext make_app_context() {
  return {&app::product(), &app::configured_windows(), &app::updater(), &desktop::embedded_assets()};
}

Status build_tray(desktop::App& app, std::unique_ptr<desktop::gtk::Tray>& out) {
  desktop::gtk::TrayConfig config;
  config.id = startup::kTrayId;
  config.tooltip = startup::kTrayTooltip;
  for (const auto& item : startup::tray_menu_items()) config.items.push_back({item.id, item.text});
  config.activate_item = startup::kTrayOpenId;
  config.on_menu = [&app](std::string_view id) { startup::on_tray_menu_event(app, id); };
  auto tray = desktop::gtk::Tray::create(std::move(config));
  if (!tray) return fail(tray.error());
  out = std::move(*tray);
  log::get(log::kCore)->info("tray: system tray initialised");
  return {};
}

}  // namespace

int run(int, char**) {
  // argv as the process got it: the toolkit takes its own options out of argv later.
  const std::vector<std::string> arguments = startup::process_arguments();

  // A later start hands over to the running launcher and ends here with exit code 0, before
  // any log file, window or tray exists.
  auto instance = startup::claim_single_instance(arguments);

  desktop::gtk::route_toolkit_logs();
  startup::start_logging(startup::log_folder());

  // The application context: the configuration built into the executable and its embedded
  // files, made on a thread with a large stack.
  startup::make_on_large_stack([] { (void)make_app_context(); });

  auto app = desktop::gtk::GtkApp::create();
  if (!app) startup::fatal(fmt::format("error while running the application: {}", app.error()));
  auto& gtk = **app;
  gtk.set_close_handler([](desktop::Window& window) { return on_close_requested(window); });
  if (auto made = gtk.create_configured_windows(); !made) {
    startup::fatal(fmt::format("error while running the application: {}", made.error()));
  }

  instance->set_handler([&gtk](std::vector<std::string> args, std::string cwd) {
    startup::on_second_instance(gtk, args, cwd);
  });

  std::unique_ptr<desktop::gtk::Tray> tray;
  startup::DesktopHooks hooks;
  hooks.build_tray = [&tray, &gtk](desktop::App& a) {
    auto built = build_tray(a, tray);
    if (built) gtk.set_keep_running_without_windows(true);
    return built;
  };
  hooks.ask_yes_no = &desktop::gtk::ask_yes_no;

  const int code = gtk.run([&](desktop::gtk::GtkApp& a) { startup::setup_app(a, arguments, hooks); });
  // Nothing may reach the application once its loop has ended.
  instance->release();
  tray.reset();
  return code;
}

}  // namespace vl
