/*
 * Serves the application's embedded files to WebKit under its own URI scheme.
 * register_asset_scheme installs on_scheme_request, which maps a request to an AssetEntry and
 * answers with a response over a VlAssetStream, or with a 404. The stream decodes the file piece
 * by piece as it is read and frees its decoder when the last reference goes. It keeps bare
 * pointers to the table and the entry, so the table must outlive the web context and every stream
 * made from it.
 */
#include "desktop/gtk/scheme.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/gobject.h"
#include "util/log.h"
#include "util/log_text.h"

// ---- an input stream over one embedded file -------------------------------------------------
// The hero images are up to 19 MB: decompressing them whole on the main thread would stall the
// windows, and keeping them would hold 45 MB for nothing. This stream decodes as WebKit reads;
// GInputStream's default asynchronous read runs these reads on GIO's worker threads. When WebKit
// lets go of the stream, the file's stored pages are handed back.

extern "C" {

// parent_instance has to stay the first member: the functions below cast GInputStream and GObject
// pointers straight to this type. The stream owns asset, while table and entry are borrowed.
typedef struct {
  GInputStream parent_instance;
  vl::desktop::AssetStream* asset;
  const vl::desktop::AssetTable* table;
  const vl::desktop::AssetEntry* entry;
} VlAssetStream;

typedef struct {
  GInputStreamClass parent_class;
} VlAssetStreamClass;

// Generates vl_asset_stream_get_type and the parent class pointer that finalize uses. It finds the
// init and class_init functions by name, so they can't be renamed on their own.
G_DEFINE_TYPE(VlAssetStream, vl_asset_stream, G_TYPE_INPUT_STREAM)

static gssize vl_asset_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                   GError** error) {
  auto* self = reinterpret_cast<VlAssetStream*>(stream);
  // Sets the error itself when cancelled; -1 is what tells GIO to look at it.
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto n = self->asset->read(std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), count));
  if (!n) {
    vl::log::get(vl::log::kCore)->error("assets: {}: {}", self->entry->path, n.error());
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, n.error().c_str());
    return -1;
  }
  // May be less than count, in which case GIO asks again; 0 means the end of the stream.
  return static_cast<gssize>(*n);
}

// Frees nothing, because references may outlast the close; the decoder goes in finalize.
static gboolean vl_asset_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

static void vl_asset_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<VlAssetStream*>(object);
  // The decoder reads from the stored pages, so it goes before they are released.
  delete self->asset;
  // table is still null if the object dies before new_asset_input_stream has filled it in.
  if (self->table != nullptr) vl::desktop::release_stored_pages(*self->table, *self->entry);
  // Must come last: the parent's finalize ends the object's life.
  G_OBJECT_CLASS(vl_asset_stream_parent_class)->finalize(object);
}

static void vl_asset_stream_class_init(VlAssetStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vl_asset_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = vl_asset_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = vl_asset_stream_close;
}

static void vl_asset_stream_init(VlAssetStream* self) {
  self->asset = nullptr;
  self->table = nullptr;
  self->entry = nullptr;
}

}  // extern "C"

namespace vl::desktop::gtk {

// The caller owns the one reference returned and has to adopt or unref it.
GInputStream* new_asset_input_stream(const AssetTable& table, const AssetEntry& entry) {
  auto* s = static_cast<VlAssetStream*>(g_object_new(vl_asset_stream_get_type(), nullptr));
  s->asset = new AssetStream(table.stored(entry), entry.size);
  s->table = &table;
  s->entry = &entry;
  return G_INPUT_STREAM(s);
}

namespace {

void answer_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "Not Found";
  // The memory stream borrows the text instead of copying it, which works because kBody is static.
  // The - 1 leaves out the terminating zero, so 9 bytes are sent.
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
  auto response = Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), sizeof kBody - 1));
  webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
  compat::set_content_type_header(response.get(), "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct SchemeSource {
  const AssetTable* table;
  AssetServed served;
};

// Handed to WebKit as the destroy function, so the SchemeSource lives as long as the registration.
void drop_source(gpointer data) { delete static_cast<SchemeSource*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* source = static_cast<const SchemeSource*>(data);
  const AssetTable* table = source->table;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Only the application's own host is served; "vantorel://elsewhere/" finds nothing.
  const AssetEntry* entry = nullptr;
  std::string path;
  // The path alone doesn't show the host, so the whole address is checked first. An address of
  // another host, or one that yields an empty path, leaves entry null and ends in the 404.
  if (uri != nullptr && is_own_url(uri)) {
    path = asset_path_for(raw_path != nullptr ? raw_path : "/");
    if (!path.empty()) entry = table->find(path);
  }
  if (entry == nullptr) {
    log::get(log::kCore)->warn("assets: no embedded file for {}", raw_path != nullptr ? log_cut(raw_path) : "(none)");
    answer_not_found(request);
    return;
  }
  // The local references end with this function; the response holds its own on the stream, and the
  // request on the response, so reading can go on afterwards.
  auto stream = Ref<GInputStream>::adopt(new_asset_input_stream(*table, *entry));
  auto response = Ref<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(entry->size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  const std::string type(content_type(entry->path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The MIME type above is what WebKit loads the file as; the header is what the page's own
  // fetch() sees.
  compat::set_content_type_header(response.get(), type.c_str());
  // Told only of files that were found, and before the response is handed over. The callback is
  // optional.
  if (source->served) source->served(webkit_uri_scheme_request_get_web_view(request), entry->path);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& table, AssetServed served) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request,
                                         new SchemeSource{&table, std::move(served)}, drop_source);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // WebKit grants a custom scheme neither property by itself: the first mark makes it count as a
  // secure origin, the second lets cross-origin requests to it take part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace vl::desktop::gtk
