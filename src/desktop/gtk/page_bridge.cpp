// The page bridge of a window's web view: the per-load key, the call handler with reply,
// navigation kept on the application's own pages, and events to the page.
#include <fmt/format.h>
#include <sys/random.h>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/bridge_script.h"
#include "desktop/gtk/test_hooks.h"
#include "desktop/gtk/web_window.h"
#include "util/log.h"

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

// Scheme and host of an address for the log; its path and query may carry private data.
std::string origin_for_log(const char* uri) {
  if (uri == nullptr) return "(none)";
  std::string_view u = uri;
  auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return std::string(u.substr(0, u.find(':')));
  auto host_end = u.find_first_of("/?#", scheme_end + 3);
  return std::string(u.substr(0, host_end));
}

}  // namespace

struct BridgeSignals {
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    static_cast<WebWindow*>(self)->on_load_changed(event);
  }
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
    return static_cast<WebWindow*>(self)->on_decide_policy(d, t);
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
      break;
    default:
      break;
  }
}

bool WebWindow::showing_own_page() const {
  if (closed()) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_own_url(uri);
}

gboolean WebWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      log::get(log::kCore)->warn("window {}: refused to open a new window for {}", label(), origin_for_log(uri));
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
      log::get(log::kCore)->warn("window {}: refused to navigate the window to {}", label(), origin_for_log(uri));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    default:
      return FALSE;
  }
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
  Reply answer = [core, pending](Result<Json> r) {
    std::string text = envelope(r);
    core->run_on_main([pending, text = std::move(text)] { pending->answer(text); });
  };

  Json message;
  if (OwnedString text(jsc_value_to_json(value, 0)); text) message = Json::parse(text.get(), nullptr, false);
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
  Json args = message.contains("args") && !message["args"].is_null() ? message["args"] : Json::object();
  app_.handle_call(*this, std::move(cmd), std::move(args), std::move(answer));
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
