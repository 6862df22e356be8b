// The credential store on the session bus's Secret Service, which the launcher's two mains hand
// to their application (desktop::App::set_credentials).
#pragma once

#include <memory>

#include "desktop/credential_store.h"

namespace vl::desktop::gtk::secret {

// Entries in the default collection of the Secret Service. With prompts off prepare_write never
// asks the player either (the command-line runner, most tests).
std::unique_ptr<CredentialStore> make_secret_service_store(bool prompts_allowed);

}  // namespace vl::desktop::gtk::secret
