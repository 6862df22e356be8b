// The launcher executable and its composition root: the process entry, the application built
// from the configuration and handed the command table and the credential store, the tray and
// the set-up step wired together. With the command-line runner (cli_runner.cpp) it is the only
// code outside desktop/gtk that includes the GTK layer.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "desktop/assets.h"
#include "desktop/gtk/dialogs.h"
#include "desktop/gtk/glib_log.h"
#include "desktop/gtk/gtk_app.h"
#include "desktop/gtk/secret/libsecret_store.h"
#include "desktop/gtk/tray.h"
#include "shell/command_list.h"
#include "shell/entry.h"
#include "shell/setup.h"
#include "shell/tray_menu.h"
#include "ui/main_window.h"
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

Status build_tray(desktop::gtk::GtkApp& app, std::unique_ptr<desktop::gtk::Tray>& out) {
  desktop::gtk::TrayConfig config;
  config.id = shell::kTrayId;
  config.tooltip = shell::kTrayTooltip;
  for (const auto& item : shell::tray_menu_items()) config.items.push_back({item.id, item.text});
  config.activate_item = shell::kTrayOpenId;
  config.on_menu = [&app](std::string_view id) { shell::on_tray_menu_event(app, id); };
  // The tray keeps the launcher going without windows only while a panel shows it.
  config.on_host_changed = [&app](bool present) {
    ui::on_tray_host_changed(app, present);
    app.set_keep_running_without_windows(present);
  };
  auto tray = desktop::gtk::Tray::create(std::move(config));
  if (!tray) return fail(tray.error());
  out = std::move(*tray);
  log::get(log::kCore)->info("tray: system tray initialised");
  return {};
}

}  // namespace

// Starts the launcher and runs its event loop; returns the process's exit code (0 for a
// requested exit and when the last window has gone, 101 when the application cannot be built
// or run).
int run(int, char**) {
  // argv as the process got it: the toolkit takes its own options out of argv later.
  const std::vector<std::string> arguments = shell::process_arguments();

  // A later start hands over to the running launcher and ends here with exit code 0, before
  // any log file, window or tray exists.
  auto instance = shell::claim_single_instance(arguments);

  desktop::gtk::route_toolkit_logs();
  shell::start_logging(shell::log_folder());

  // The application context: the configuration built into the executable and its embedded
  // files, made on a thread with a large stack.
  shell::make_on_large_stack([] { (void)make_app_context(); });

  auto app = desktop::gtk::GtkApp::create();
  if (!app) shell::fatal(fmt::format("error while running the application: {}", app.error()));
  auto& gtk = **app;
  gtk.set_commands(shell::launcher_commands());
  // A sign-in may ask the player to unlock the keyring.
  gtk.set_credentials(desktop::gtk::secret::make_secret_service_store(true));
  gtk.set_close_handler([&gtk](desktop::Window& window) { return ui::on_close_requested(gtk, window); });
  if (auto made = gtk.create_configured_windows(); !made) {
    shell::fatal(fmt::format("error while running the application: {}", made.error()));
  }

  instance->set_handler([&gtk](const std::vector<std::string>& args, const std::string& cwd) {
    shell::on_second_instance(gtk, args, cwd);
  });
  shell::release_on_relaunch(gtk, instance);

  std::unique_ptr<desktop::gtk::Tray> tray;
  shell::DesktopHooks hooks;
  hooks.build_tray = [&tray, &gtk](desktop::App&) { return build_tray(gtk, tray); };
  // The first-run question comes over the main window's painted page.
  hooks.ask_yes_no = [&gtk](std::string title, std::string text, std::function<void(bool)> answer) {
    gtk.when_page_loaded(ui::kMainWindowLabel,
                         [title = std::move(title), text = std::move(text), answer = std::move(answer)]() mutable {
                           desktop::gtk::ask_yes_no(std::move(title), std::move(text), std::move(answer));
                         });
  };
  hooks.start_pollers = true;

  const int code = gtk.run([&](desktop::gtk::GtkApp& a) { shell::setup_app(a, arguments, hooks); });
  // Nothing may reach the application once its loop has ended.
  instance->release();
  tray.reset();
  // The pollers may be in the middle of a long request; the process ends right after this
  // (main calls _Exit), so the application is left standing under them instead of being torn
  // down and waiting for them.
  [[maybe_unused]] auto* left_standing = app->release();
  return code;
}

}  // namespace vl

int main(int argc, char** argv) {
  const int code = vl::run(argc, argv);
  // Background tasks live as long as the process and are never joined: end without running
  // static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
