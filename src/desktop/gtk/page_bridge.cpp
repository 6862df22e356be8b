// The page bridge of a window's web view: the per-load key, the call handler with reply,
// navigation kept on the application's own pages, and events to the page.
#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/bridge_script.h"
#include "desktop/gtk/test_hooks.h"
#include "desktop/gtk/web_window.h"
#include "util/log.h"
#include "util/log_text.h"

namespace vl::desktop::gtk {

namespace {

std::string random_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

std::string envelope(const Result<Json>& r) {
  Json e = Json::object();
  if (r) {
    e["ok"] = *r;
  } else {
    e["err"] = r.error();
  }
  return e.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page's pending answer. WebKit objects are released on the main thread; an answer that
// never came (a task dropped at exit) still settles the page's promise with an error.
struct PendingReply {
  Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  Ref<JSCContext> context;
  bool answered = false;

  void answer(const std::string& text) {
    if (answered) return;
    answered = true;
    auto v = Ref<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), v.get());
  }
  ~PendingReply() {
    if (!answered) answer(envelope(fail("the call ended without an answer")));
  }
};

// A value of the page as JSON; discarded (is_discarded) when it cannot be read, which for a value
// from JSON.stringify means a lone UTF-16 surrogate in one of its strings.
Json page_json(JSCValue* value) {
  OwnedString text(jsc_value_to_json(value, 0));
  if (!text) return Json(Json::value_t::discarded);
  return Json::parse(text.get(), nullptr, false);
}

Json page_property(JSCValue* object, const char* name) {
  auto v = Ref<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  return v ? page_json(v.get()) : Json(Json::value_t::discarded);
}

// A call whose arguments cannot be read as a whole: read key, command and each argument on
// its own, so the call is refused for what is wrong with it. Answers the argument key at fault
// ("args" when the arguments are no object), or nothing when each of them reads on its own.
std::optional<std::string> unreadable_argument(JSCValue* args) {
  if (!jsc_value_is_object(args) || jsc_value_is_array(args)) return std::string("args");
  Owned<gchar*, g_strfreev> names(jsc_value_object_enumerate_properties(args));
  for (gchar** n = names.get(); n != nullptr && *n != nullptr; ++n) {
    if (page_property(args, *n).is_discarded()) return std::string(*n);
  }
  return std::nullopt;
}

// Scheme and host of an address for the log; its path and query may carry private data.
std::string origin_for_log(const char* uri) {
  if (uri == nullptr) return "(none)";
  std::string_view u = uri;
  auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return std::string(u.substr(0, u.find(':')));
  auto host_end = u.find_first_of("/?#", scheme_end + 3);
  return std::string(u.substr(0, host_end));
}

// The web view's own menu must not lead the window, or the disk, where the page's links cannot:
// its entries that open or save what a link, a picture, a frame or a medium points at go.
void keep_page_in_menu(WebKitContextMenu* menu) {
  static constexpr WebKitContextMenuAction kLeading[] = {
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  std::vector<WebKitContextMenuItem*> gone;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (std::find(std::begin(kLeading), std::end(kLeading), action) != std::end(kLeading)) gone.push_back(item);
  }
  for (auto* item : gone) webkit_context_menu_remove(menu, item);
}

}  // namespace

struct BridgeSignals {
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    static_cast<WebWindow*>(self)->on_load_changed(event);
  }
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
    return static_cast<WebWindow*>(self)->on_decide_policy(d, t);
  }
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    return static_cast<WebWindow*>(self)->on_load_failed(uri, error);
  }
  static gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    keep_page_in_menu(menu);
    return FALSE;
  }
  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
    static_cast<WebWindow*>(self)->on_message(value, reply);
    return TRUE;
  }
};

void WebWindow::install_bridge() {
  const std::string name(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), name.c_str(), nullptr);
  signals_.push_back(
      connect(content_.get(), ("script-message-with-reply-received::" + name).c_str(), BridgeSignals::message, this));
  signals_.push_back(connect(view_, "load-changed", BridgeSignals::load_changed, this));
  signals_.push_back(connect(view_, "decide-policy", BridgeSignals::decide_policy, this));
  signals_.push_back(connect(view_, "load-failed", BridgeSignals::load_failed, this));
  signals_.push_back(connect(view_, "context-menu", BridgeSignals::context_menu, this));
}

// A new key for every load: the page being loaded gets it in its top frame's user script; the
// old page's key stays valid until the new page commits, so its last calls still answer.
void WebWindow::rotate_key() {
  pending_key_ = random_key();
  if (bridge_script_) webkit_user_content_manager_remove_script(content_.get(), bridge_script_.get());
  static const char* const allow[] = {"vantorel://localhost/*", nullptr};
  bridge_script_.reset(webkit_user_script_new(bridge_script(pending_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content_.get(), bridge_script_.get());
}

void WebWindow::on_load_changed(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      rotate_key();
      page_gone();
      break;
    case WEBKIT_LOAD_COMMITTED:
      key_ = pending_key_;
      listeners_.clear();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (auto* hooks = app_.hooks()) hooks->page_loaded(*this);
      if (!page_loaded_) {
        page_loaded_ = true;
        watch_first_frame();
        for (auto& fn : std::exchange(on_page_loaded_, {})) fn();
        app_.first_page_loaded();
      }
      break;
    default:
      break;
  }
}

void WebWindow::when_page_loaded(std::function<void()> fn) {
  if (page_loaded_ || closed()) {
    fn();
  } else {
    on_page_loaded_.push_back(std::move(fn));
  }
}

bool WebWindow::showing_own_page() const {
  if (closed()) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_own_url(uri);
}

gboolean WebWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The decision does not say which frame it is for: the window's own page and the in-app
      // browser's frame (which shows web sites) ask alike. What no frame of ours may show is
      // refused here, before any request: about:blank, data:, file: ... in the main frame
      // would replace the page. A web address goes on, since it may be the frame's; should it
      // be the main frame's, its response, or its failure, is refused below. The frame itself
      // cannot navigate the window: the page gives it a sandbox without top navigation.
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && frame_may_navigate_to(uri)) return FALSE;
      log::get(log::kCore)->warn("window {}: refused to navigate to {}", label(), log_cut(origin_for_log(uri)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      log::get(log::kCore)
          ->warn("window {}: refused to open a new window for {}", label(), log_cut(origin_for_log(uri)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Navigation decisions do not say which frame they are for, and frames (the in-app
      // browser) may show other sites; the main frame's document must be one of our pages.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
      if (uri != nullptr && is_own_url(uri)) return FALSE;
      log::get(log::kCore)
          ->warn("window {}: refused to navigate the window to {}", label(), log_cut(origin_for_log(uri)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

gboolean WebWindow::on_load_failed(const char* uri, GError* error) {
  if (uri != nullptr && is_own_url(uri)) return FALSE;
  // A main-frame load of a web address that got no response (a host that does not resolve, a
  // refused connection): WebKit would put its error page in place of the launcher's page.
  // Handled here, the page stays as it is.
  log::get(log::kCore)
      ->warn("window {}: kept the page; {} could not be loaded ({})", label(), log_cut(origin_for_log(uri)),
             log_cut(error != nullptr ? error->message : "no error"));
  return TRUE;
}

void WebWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto* holder = new PendingReply{
      Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>(webkit_script_message_reply_ref(reply)),
      Ref<JSCContext>::share(jsc_value_get_context(value))};
  AppCore* core = &app_;
  // The last copy of the reply may be dropped on a worker: release the WebKit objects on the
  // main thread.
  std::shared_ptr<PendingReply> pending(holder, [core](PendingReply* p) {
    if (core->on_main()) {
      delete p;
    } else {
      core->post([p] { delete p; });
    }
  });
  Reply answer = [core, pending](const Result<Json>& r) {
    std::string text = envelope(r);
    core->run_on_main([pending, text = std::move(text)] { pending->answer(text); });
  };

  Json message = page_json(value);
  std::optional<std::string> bad_argument;
  if (message.is_discarded() && jsc_value_is_object(value)) {
    // Read the parts one by one: a lone surrogate in an argument is that argument's fault and
    // is answered as such, once the key has been checked.
    message = Json::object();
    for (const char* part : {"key", "cmd"}) {
      if (Json v = page_property(value, part); !v.is_discarded()) message[part] = std::move(v);
    }
    auto args = Ref<JSCValue>::adopt(jsc_value_object_get_property(value, "args"));
    if (args) {
      bad_argument = unreadable_argument(args.get());
      Json read = bad_argument ? Json() : page_json(args.get());
      if (read.is_discarded()) bad_argument = "args";
      if (!bad_argument) message["args"] = std::move(read);
    }
  }
  const Json* key = message.is_object() && message.contains("key") ? &message["key"] : nullptr;
  if (key == nullptr || !key->is_string() || key_.empty() || key->get<std::string>() != key_ || !showing_own_page()) {
    answer(fail(std::string(kRefusedText)));
    return;
  }
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    answer(fail("invalid call: `cmd` must be a command name"));
    return;
  }
  std::string cmd = message["cmd"].get<std::string>();
  if (bad_argument) {
    answer(
        fail(fmt::format("invalid args `{}` for command `{}`: the text holds a lone UTF-16 surrogate, which is "
                         "not valid Unicode",
                         *bad_argument, cmd)));
    return;
  }
  Json args = message.contains("args") && !message["args"].is_null() ? message["args"] : Json::object();
  app_.handle_call(*this, std::move(cmd), std::move(args), answer);
}

// ---- events to the page ---------------------------------------------------------------------

void WebWindow::run_script(const std::string& script) {
  if (closed()) return;
  compat::run_script(view_, script.c_str());
}

std::int64_t WebWindow::add_listener(std::string event) {
  std::int64_t id = app_.next_listener_id();
  listeners_[id] = std::move(event);
  return id;
}

void WebWindow::remove_listener(const std::string& event, std::int64_t id) {
  auto it = listeners_.find(id);
  if (it != listeners_.end() && it->second == event) listeners_.erase(it);
}

}  // namespace vl::desktop::gtk
