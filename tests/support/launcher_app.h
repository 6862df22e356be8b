// A headless application handed what launcher-cli hands its own (src/cli_runner.cpp): the
// launcher's command table and the session's Secret Service, never prompting. The integration
// tests run in a D-Bus session with an unlocked keyring of their own (tests/with-keyring).
#pragma once

#include "desktop/gtk/secret/libsecret_store.h"
#include "desktop/headless.h"
#include "shell/command_list.h"

namespace vl::test {

class LauncherApp : public desktop::HeadlessApp {
 public:
  LauncherApp() {
    set_commands(shell::launcher_commands());
    set_credentials(desktop::gtk::secret::make_secret_service_store(false));
  }
};

}  // namespace vl::test
