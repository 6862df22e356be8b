#include "desktop/gtk/app_core.h"

#include <fmt/format.h>

#include <malloc.h>

#include <cstring>
#include <utility>

#include "app/capabilities.h"
#include "app/config.h"
#include "commands/dispatch.h"
#include "desktop/assets.h"
#include "desktop/autostart_xdg.h"
#include "desktop/gtk/opener.h"
#include "desktop/gtk/plugins.h"
#include "desktop/gtk/scheme.h"
#include "desktop/gtk/test_hooks.h"
#include "desktop/product.h"
#include "util/log.h"
#include "util/log_text.h"
#include "util/text.h"

namespace vl::desktop::gtk {

std::string page_url(std::string_view relative) {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return fmt::format("{}/{}", kOrigin, relative);
}

bool is_own_url(std::string_view url) {
  const std::string_view origin = kOrigin;
  if (!url.starts_with(origin)) return false;
  // "vantorel://localhost" must end there: "vantorel://localhost.evil/" is another host.
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

namespace {
// The windows' icon list: the generated images, decoded once, with the 32 px default icon's own
// pixels at its place. An image that does not decode is left out (the list keeps the others).
std::vector<Ref<GdkPixbuf>> window_icon_list(const Ref<GdkPixbuf>& default_icon) {
  std::vector<Ref<GdkPixbuf>> out;
  for (const auto& image : app::window_icon_pngs()) {
    if (image.size == app::kDefaultIconSize) {
      out.push_back(default_icon);
      continue;
    }
    Ref<GdkPixbufLoader> loader = Ref<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) continue;
    const bool written = gdk_pixbuf_loader_write(loader.get(), image.png.data(), image.png.size(), nullptr) != 0;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != 0;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) {
      log::get(log::kCore)->warn("the {} px window icon does not decode", image.size);
      continue;
    }
    out.push_back(Ref<GdkPixbuf>::share(pixbuf));
  }
  return out;
}
}  // namespace
bool frame_may_navigate_to(std::string_view url) {
  if (is_own_url(url)) return true;
  // The in-app browser's frame shows web sites and what they embed as documents of their own.
  if (url == "about:srcdoc") return true;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

WebKitMemoryPressureSettings* idle_memory_pressure_settings() {
  WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
  // The web process measures its own memory every poll interval. Above the conservative
  // threshold it gives back what it does not need (freed heap pages, caches of resources no
  // page uses, unused font data): the main page settles at about 60 MB, above the 40 MB
  // threshold, so from the first poll after start-up the heap its start left free goes back to
  // the system. Only above the strict one (200 MB, a page in trouble) does it collect garbage
  // and drop decoded pictures and compiled code, which the page then has to make again. Kill
  // threshold 0 (the default): the page is never ended for its size.
  // Each poll reads the process's whole memory map and then runs the release: about 40 ms of
  // processor time, so it looks every 30 s rather than every 10 s (0.3 % of a core less at
  // idle; over the first 25 s after the first paint the memory was the same with two polls in
  // them as with none).
  webkit_memory_pressure_settings_set_memory_limit(s, kWebMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(s, kWebConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(s, kWebStrictThreshold);
  webkit_memory_pressure_settings_set_poll_interval(s, kWebMemoryPollSeconds);
  return s;
}

AppCore::AppCore(GtkApp& app)
    : app_(app), main_([this](std::function<void()> fn) { invoke_on_main_context(std::move(fn)); }) {}

AppCore::~AppCore() {
  if (context_ != nullptr) g_main_context_release(context_);
}

Status AppCore::init() {
  // The main thread owns the default context from now on, so g_main_context_invoke from another
  // thread always queues to it, also before the loop runs, instead of running in the caller.
  context_ = g_main_context_default();
  if (!g_main_context_acquire(context_)) {
    context_ = nullptr;
    return fail("the main loop's context is owned by another thread");
  }
  loop_.reset(g_main_loop_new(context_, FALSE));

  const std::string base = fmt::format("{}/{}/webview", g_get_user_data_dir(), kAppIdentifier);
  const std::string cache = fmt::format("{}/{}/webview", g_get_user_cache_dir(), kAppIdentifier);
  Owned<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free> memory_pressure(
      idle_memory_pressure_settings());
  web_context_ =
      Ref<WebKitWebContext>::adopt(compat::new_web_context(base.c_str(), cache.c_str(), memory_pressure.get()));
  // WebKit's memory cache is what a page's preloads are kept in until the page asks for them:
  // without it (the document viewer's model) every preloaded face, module and picture was
  // fetched and decoded twice, and the toast page fetched the main page's script, style sheet
  // and faces again. It cost no measurable memory at idle: what no page uses goes at the
  // memory poll's release. This model also keeps a disk cache of web loads (news pictures, the
  // in-app browser's pages) in the cache folder; the app's own files never go there.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // The hooks exist before the first page can ask for a file; only they hear what is served.
  hooks_ = TestHooks::from_environment(*this);
  AssetServed served;
  if (hooks_ != nullptr) {
    served = [hooks = hooks_.get()](WebKitWebView* view, std::string_view path) { hooks->asset_served(view, path); };
  }
  register_asset_scheme(web_context_.get(), embedded_assets(), std::move(served));

  auto rgba = app::default_window_icon_rgba();
  Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(rgba.data(), rgba.size()));
  icon_ =
      Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, app::kDefaultIconSize,
                                                      app::kDefaultIconSize, app::kDefaultIconSize * 4));
  icons_ = window_icon_list(icon_);
  Owned<GList, g_list_free> list;
  for (auto it = icons_.rbegin(); it != icons_.rend(); ++it) list.reset(g_list_prepend(list.release(), it->get()));
  gtk_window_set_default_icon_list(list.get());

  opener = std::make_unique<GioOpener>();
  autostart = std::make_unique<XdgAutostart>();
  return {};
}

namespace {
struct Posted {
  std::function<void()> fn;
};
gboolean run_posted(gpointer data) {
  auto* p = static_cast<Posted*>(data);
  try {
    p->fn();
  } catch (const std::exception& e) {
    log::get(log::kCore)->error("main thread: a queued call failed: {}", e.what());
  }
  return G_SOURCE_REMOVE;
}
void drop_posted(gpointer data) { delete static_cast<Posted*>(data); }
}  // namespace

void AppCore::invoke_on_main_context(std::function<void()> fn) {
  g_main_context_invoke_full(context_ != nullptr ? context_ : g_main_context_default(), G_PRIORITY_DEFAULT, run_posted,
                             new Posted{std::move(fn)}, drop_posted);
}

Result<std::shared_ptr<WebWindow>> AppCore::create_window(const WindowOptions& options) {
  if (!on_main()) {
    return main_.ask<std::shared_ptr<WebWindow>>([this, options] { return create_window(options); },
                                                 std::chrono::seconds(10),
                                                 fmt::format("window `{}`: the main thread", options.label));
  }
  if (options.label.empty()) return fail("a window needs a label");
  auto w = std::make_shared<WebWindow>(*this, options);
  {
    std::lock_guard lk(windows_mu_);
    if (windows_.count(options.label) != 0)
      return fail(fmt::format("a window with the label `{}` already exists", options.label));
    windows_[options.label] = w;
  }
  if (auto built = w->build(); !built) {
    std::lock_guard lk(windows_mu_);
    windows_.erase(options.label);
    return fail(built.error());
  }
  return w;
}

std::shared_ptr<WebWindow> AppCore::find(std::string_view label) {
  std::lock_guard lk(windows_mu_);
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->closed()) return nullptr;
  return it->second;
}

std::vector<std::shared_ptr<WebWindow>> AppCore::live_windows() {
  std::lock_guard lk(windows_mu_);
  std::vector<std::shared_ptr<WebWindow>> out;
  for (auto& [label, w] : windows_) {
    if (!w->closed()) out.push_back(w);
  }
  return out;
}

void AppCore::window_destroyed(const std::string& label) {
  {
    std::lock_guard lk(windows_mu_);
    windows_.erase(label);
  }
  end_if_no_windows();
}

void AppCore::end_if_no_windows() {
  {
    std::lock_guard lk(windows_mu_);
    if (!windows_.empty()) return;
  }
  if (!keep_running_without_windows && loop_ && !exiting_.exchange(true)) {
    exit_code_ = 0;
    g_main_loop_quit(loop_.get());
  }
}

bool AppCore::close_requested(WebWindow& window) {
  if (!close_handler) return false;
  try {
    return close_handler(window);
  } catch (const std::exception& e) {
    log::get(log::kCore)->error("window {}: the close handler failed: {}", window.label(), e.what());
    return false;
  }
}

void AppCore::handle_call(WebWindow& window, std::string cmd, Json args, const Reply& reply) {
  try {
    if (app::is_plugin_command(cmd)) {
      if (auto allowed = app::check_command(window.label(), cmd, window.showing_own_page()); !allowed) {
        reply(fail(allowed.error()));
        return;
      }
      reply(run_plugin_command(*this, window, cmd, args));
      return;
    }
    Invoke invoke{cmd, std::move(args), window.label(), reply};
    if (hooks_ != nullptr && invoke_dispatch(app_, invoke, hooks_->commands())) return;
    if (!invoke_dispatch(app_, invoke)) reply(fail(command_not_found(cmd)));
  } catch (const std::exception& e) {
    log::get(log::kCore)->error("command {}: {}", log_cut(cmd), log_cut(e.what()));
    reply(fail(fmt::format("command {} failed: {}", cmd, e.what())));
  }
}

void AppCore::emit(std::string_view event, const Json& payload, const std::string* only_label) {
  // The text is made on the caller's thread; only the hand-over to the pages is on the main one.
  std::string script = fmt::format("window.__VANTOREL_IPC__ && window.__VANTOREL_IPC__.__dispatch({}, {});",
                                   Json(std::string(event)).dump(-1, ' ', true, Json::error_handler_t::replace),
                                   payload.dump(-1, ' ', true, Json::error_handler_t::replace));
  std::optional<std::string> label;
  if (only_label != nullptr) label = *only_label;
  run_on_main([this, script = std::move(script), label = std::move(label)] {
    for (auto& w : live_windows()) {
      if (!label || w->label() == *label) w->run_script(script);
    }
  });
}

void AppCore::note_user_input(std::uint32_t time) {
  if (time == GDK_CURRENT_TIME) return;
  // Server times wrap round after 49 days: later means less than half the range ahead.
  if (last_user_input_ == GDK_CURRENT_TIME || static_cast<std::int32_t>(time - last_user_input_) > 0) {
    last_user_input_ = time;
  }
}

void AppCore::first_page_loaded() {
  if (trim_scheduled_) return;
  for (const auto& w : live_windows()) {
    if (!w->page_loaded()) return;
  }
  trim_scheduled_ = true;
  // The start-up leaves a few MB free inside the heap (the pages' files and first answers, the
  // windows' icons, TLS set-up) that the allocator keeps unless asked.
  g_timeout_add_seconds(
      static_cast<guint>(kStartupTrimDelay.count()),
      [](gpointer) -> gboolean {
        ::malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void AppCore::request_exit(int code) {
  if (exiting_.exchange(true)) return;
  exit_code_ = code;
  post([this] {
    if (loop_) g_main_loop_quit(loop_.get());
  });
}

int AppCore::run(const std::function<void()>& setup) {
  if (hooks_ != nullptr) {
    post([this] { hooks_->create_windows(); });
  }
  if (setup) post(setup);
  if (!exiting_.load()) g_main_loop_run(loop_.get());
  return exit_code_.load();
}

}  // namespace vl::desktop::gtk
