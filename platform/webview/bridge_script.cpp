/*
 * Builds the page script that installs window.__NORVANE_HOST__, and the one-line scripts that push
 * events into it. The script runs only in the top frame of the expected origin, and only once. It
 * keeps the token in its closure and sends each call as JSON text through the named message
 * handler. It settles the promise from the reply's ok, value and error fields, and _deliver is the
 * entry that event_delivery_script calls.
 */
#include "platform/webview/bridge_script.h"

#include <nlohmann/json.hpp>

namespace norvane::webview {

namespace {

// Each of __ORIGIN__, __TOKEN__ and __HANDLER__ occurs once and is filled in by bridge_script. A
// listen resolves to its unlisten function even when the host refuses. _deliver walks a copy of
// the listener set, so a listener that unlistens does not disturb the loop, and a listener that
// throws is logged while the rest still run.
constexpr std::string_view kScript = R"JS((() => {
  if (
    window.top !== window ||
    window.location.origin !== __ORIGIN__ ||
    Object.prototype.hasOwnProperty.call(window, "__NORVANE_HOST__")
  ) {
    return;
  }
  const token = __TOKEN__;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let nextId = 1;

  const call = (message) => {
    let text;
    try {
      text = JSON.stringify(Object.assign({ token }, message));
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  const host = {
    invoke(name, args) {
      return call({ kind: "invoke", name: String(name), args: args === undefined ? {} : args });
    },
    listen(event, listener) {
      const name = String(event);
      if (typeof listener !== "function") return Promise.reject("listener must be a function");
      const id = nextId++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, listener);
      const unlisten = () => {
        const set = listeners.get(name);
        if (set) set.delete(id);
      };
      // The host learns of the subscription so that it can send what it kept
      // for the first listener (a link given at launch).
      return call({ kind: "listen", event: name }).then(
        () => unlisten,
        () => unlisten,
      );
    },
    emit(event, payload) {
      return call({
        kind: "emit",
        event: String(event),
        payload: payload === undefined ? null : payload,
      }).then(() => undefined);
    },
  };
  Object.defineProperty(host, "_deliver", {
    value: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const [id, listener] of [...set]) {
        try {
          listener({ event, id, payload });
        } catch (error) {
          console.error("Norvane: listener of " + event + " failed", error);
        }
      }
    },
  });
  Object.freeze(host);
  Object.defineProperty(window, "__NORVANE_HOST__", {
    value: host,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();)JS";

void replace(std::string& text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  // Only the first occurrence is replaced; an absent placeholder leaves the text unchanged.
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view origin) {
  std::string script(kScript);
  // Dumping through JSON turns origin and token into quoted, escaped JavaScript string literals;
  // the handler name goes in raw, as an identifier after messageHandlers.
  replace(script, "__ORIGIN__", nlohmann::json(std::string(origin)).dump());
  replace(script, "__TOKEN__", nlohmann::json(std::string(token)).dump());
  replace(script, "__HANDLER__", kBridgeHandlerName);
  return script;
}

std::string event_delivery_script(std::string_view event_json, std::string_view payload_json) {
  std::string script = "window.__NORVANE_HOST__&&window.__NORVANE_HOST__._deliver(";
  // Both arguments are pasted in unchanged, so each must already be JSON text, the event being a
  // quoted string. The leading check makes the script do nothing on a page without the host
  // object.
  script.append(event_json).append(",").append(payload_json).append(");");
  return script;
}

}  // namespace norvane::webview
