// The "vantorel" URI scheme: answers the web views' requests for the application's own files
// from the embedded table, decompressing each file while WebKit reads it.
//
// Thread safety: register_asset_scheme runs on the main thread, and so does the AssetServed
// callback; WebKit reads the streams on GIO's worker threads, one read at a time per stream.
#pragma once

#include <functional>
#include <string_view>

#include "desktop/assets.h"
#include "desktop/gtk/compat.h"

namespace vl::desktop::gtk {

// Told of every file the scheme serves, just before its answer goes to WebKit: the view that
// asked (null when WebKit names none) and the file's path in the table. A request for a file
// the table does not hold is not reported.
using AssetServed = std::function<void(WebKitWebView* view, std::string_view path)>;

// Registers the scheme on context, secure and CORS-enabled, serving table; served (may be
// empty) hears of each file answered.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& table, AssetServed served = {});

// A GInputStream that yields one embedded file (transfer full).
GInputStream* new_asset_input_stream(const AssetTable& table, const AssetEntry& entry);

}  // namespace vl::desktop::gtk
