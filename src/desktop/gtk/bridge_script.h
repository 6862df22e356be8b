// The script that the back end puts into the top frame of each of its pages at document start.
// It defines window.__VANTOREL_IPC__ (non-writable, non-configurable, frozen) with the page's
// key, invoke, onEvent and __dispatch. It captures the message handler before any page script
// runs and does nothing on a page that is not one of the application's own.
//
// Thread safety: bridge_script only makes text and may be called from any thread.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace vl::desktop::gtk {

inline constexpr std::string_view kMessageHandler = "vantorel";
inline constexpr std::string_view kRefusedText = "bridge call refused: missing or wrong key";

// key is 32 lowercase hex characters, so it needs no escaping inside the string literal.
inline std::string bridge_script(std::string_view key) {
  return fmt::format(R"JS((function () {{
  "use strict";
  if (location.protocol !== "vantorel:" || location.host !== "localhost") return;
  if (window.__VANTOREL_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vantorel;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var hasOwn = Object.prototype.hasOwnProperty;
  var key = "{0}";
  var listeners = [];
  function invoke(cmd, args) {{
    var message = {{ cmd: cmd, args: args == null ? {{}} : args, key: key }};
    var sent;
    try {{
      sent = post(message);
    }} catch (e) {{
      return Promise.reject(String(e && e.message ? e.message : e));
    }}
    return Promise.resolve(sent).then(function (text) {{
      var envelope;
      try {{
        envelope = parse(text);
      }} catch (e) {{
        throw "bridge: unreadable answer";
      }}
      if (envelope && hasOwn.call(envelope, "ok")) return envelope.ok;
      throw envelope && typeof envelope.err === "string" ? envelope.err : "bridge: unreadable answer";
    }}, function (e) {{
      throw String(e && e.message ? e.message : e);
    }});
  }}
  function onEvent(fn) {{
    if (typeof fn !== "function") throw new TypeError("onEvent needs a function");
    var entry = {{ fn: fn }};
    listeners.push(entry);
    return function () {{
      var i = listeners.indexOf(entry);
      if (i >= 0) listeners.splice(i, 1);
    }};
  }}
  function dispatch(name, payload) {{
    var current = listeners.slice();
    for (var i = 0; i < current.length; i++) {{
      try {{
        current[i].fn(name, payload);
      }} catch (e) {{
        console.error("event listener for " + name + " failed:", e);
      }}
    }}
  }}
  Object.defineProperty(window, "__VANTOREL_IPC__", {{
    value: Object.freeze({{ key: key, invoke: invoke, onEvent: onEvent, __dispatch: dispatch }}),
    writable: false,
    configurable: false,
    enumerable: false
  }});
}})();
)JS",
                     key);
}

}  // namespace vl::desktop::gtk
