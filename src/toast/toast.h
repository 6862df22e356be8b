// One toast and the call that raises it. The pop-up window that shows toasts is built around
// show_toast; until it exists, a toast goes to the ToastSink registered on the application, if
// any, and is otherwise only logged.
//
// Thread safety: show_toast may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desktop/app.h"
#include "util/result.h"

namespace vl::toast {

struct ToastPayload {
  std::int64_t id = 0;  // the push item's id; 0 for chat, alert and test toasts
  std::string title;
  std::string body;
  std::optional<std::string> category;  // "chat", "test" or the push item's category
  std::optional<std::int64_t> peer_id;  // the chat peer a click opens

  // id, title, body, then category and peer_id only when present.
  Json to_json() const;
  bool operator==(const ToastPayload&) const = default;
};

// Managed state: where raised toasts are handed over.
struct ToastSink {
  std::function<Status(const ToastPayload&)> show;
};

// Raises one toast; answers the error text when it could not be raised.
Status show_toast(desktop::App& app, const ToastPayload& payload);

}  // namespace vl::toast
