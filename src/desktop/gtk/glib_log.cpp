/*
 * Sends GLib's log records to the launcher's own loggers: once the writer is installed, a record's
 * domain picks the logger, its flags pick the level, and GLib's default output is bypassed.
 */
#include "desktop/gtk/glib_log.h"

#include <glib.h>

#include <string_view>

#include "util/log.h"

namespace vl::desktop::gtk {

namespace {
// Prefixes are case-sensitive: "GdkPixbuf" gives gdk, while "GLib-GObject" or an empty domain
// falls through to glib.
const char* target_of(std::string_view domain) {
  auto starts = [&](std::string_view p) { return domain.substr(0, p.size()) == p; };
  if (starts("Gtk")) return "gtk";
  if (starts("Gdk")) return "gdk";
  if (starts("WebKit") || starts("webkit")) return "webkit";
  if (starts("LIBDBUSMENU")) return "dbusmenu";
  return "glib";
}

// The flags are a bit mask that may also carry G_LOG_FLAG_FATAL, so bits are tested, most severe
// first, rather than compared for equality.
spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return spdlog::level::err;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return spdlog::level::warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return spdlog::level::info;
  return spdlog::level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
  std::string_view domain, message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (fields[i].value == nullptr) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    // A negative length means NUL-terminated; otherwise the length alone bounds the text.
    std::string_view text = fields[i].length < 0 ? std::string_view(value)
                                                 : std::string_view(value, static_cast<std::size_t>(fields[i].length));
    std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN")
      domain = text;
    else if (key == "MESSAGE")
      message = text;
  }
  auto logger = log::get(target_of(domain));
  auto level = level_of(flags);
  if (logger->should_log(level)) {
    if (domain.empty())
      logger->log(level, "{}", message);
    else
      logger->log(level, "{}: {}", domain, message);
  }
  return G_LOG_WRITER_HANDLED;
}
}  // namespace

// GLib takes one writer per process, so call this only once.
void route_toolkit_logs() { g_log_set_writer_func(&write_record, nullptr, nullptr); }

}  // namespace vl::desktop::gtk
