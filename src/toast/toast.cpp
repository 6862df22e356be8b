#include "toast/toast.h"

#include "util/log.h"

namespace vl::toast {

Json ToastPayload::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["title"] = title;
  j["body"] = body;
  if (category) j["category"] = *category;
  if (peer_id) j["peer_id"] = *peer_id;
  return j;
}

Status show_toast(desktop::App& app, const ToastPayload& payload) {
  if (auto* sink = app.try_state<ToastSink>(); sink != nullptr && sink->show) return sink->show(payload);
  log::get(log::kToast)->info("toast: no pop-up window; toast {} not shown", payload.id);
  return {};
}

}  // namespace vl::toast
