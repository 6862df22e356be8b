#include "cli_runner.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>

#include "auth/commands.h"
#include "commands/dispatch.h"
#include "desktop/autostart_xdg.h"
#include "desktop/gtk/secret/libsecret_store.h"
#include "desktop/headless.h"
#include "desktop/product.h"
#include "shell/command_list.h"
#include "util/json_record.h"
#include "util/log.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace vl {

namespace {
int usage() {
  std::cerr << "usage: launcher-cli invoke <command> ['<json args>']\n";
  return 2;
}
}  // namespace

int cli_main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "invoke") return usage();
  std::string args_text = argc >= 4 ? argv[3] : "{}";
  Json args;
  try {
    args = Json::parse(args_text);
  } catch (const std::exception& e) {
    std::cerr << "invalid JSON arguments: " << e.what() << "\n";
    return 2;
  }

  // Standard output carries the answer alone; log records go to standard error.
  log::remove_stdout_sink();
  log::add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());

  // A command's task may outlive its answer (the game's watcher waits for the game to end):
  // the application is left standing under it, and main ends the process without tearing it
  // down, as the launcher does.
  auto& app = *new desktop::HeadlessApp;
  app.set_commands(shell::launcher_commands());
  // The session's Secret Service, never asking to unlock: nobody is there to answer.
  app.set_credentials(desktop::gtk::secret::make_secret_service_store(false));
  // Launch at login starts the launcher, whichever program registered it.
  app.set_autostart(desktop::XdgAutostart::beside_this_program(desktop::kLauncherExecutableName));
  auth::provide_signed_in_player(app);
  std::mutex mu;
  app.set_event_sink([&mu](std::string_view label, std::string_view event, const Json& payload) {
    std::lock_guard lk(mu);
    std::cerr << "event " << event << (label.empty() ? "" : " to ") << label << " " << json::write_compact(payload)
              << std::endl;
  });

  std::condition_variable cv;
  std::optional<Result<Json>> answer;
  Invoke invoke{argv[2], args, "main", [&](Result<Json> r) {
                  std::lock_guard lk(mu);
                  answer.emplace(std::move(r));
                  cv.notify_all();
                }};
  if (!invoke_dispatch(app, invoke)) {
    std::cerr << command_not_found(argv[2]) << "\n";
    return 1;
  }
  std::unique_lock lk(mu);
  cv.wait(lk, [&] { return answer.has_value() || app.exit_code().has_value(); });
  if (!answer) return *app.exit_code();
  if (!answer->ok()) {
    std::cerr << answer->error() << "\n";
    return 1;
  }
  std::cout << json::write_compact(answer->value()) << std::endl;
  return 0;
}

}  // namespace vl
