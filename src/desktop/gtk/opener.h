// Opens an address or a folder with the desktop's default handler through GIO (the handler is
// found from the MIME and URI-scheme associations and started directly, never through a shell).
//
// Thread safety: open may be called from any thread.
#pragma once

#include <string>

#include "desktop/app.h"

namespace vl::desktop::gtk {

class GioOpener : public Opener {
 public:
  // An address with a scheme ("https://...", "mailto:...") is handed over as it stands; anything
  // else is a local path, made absolute and turned into a file:// address.
  Status open(const std::string& url_or_path) override;
};

}  // namespace vl::desktop::gtk
