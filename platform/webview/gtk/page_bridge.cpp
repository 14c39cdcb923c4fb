/*
 * Carries calls from the page's injected bridge object to the application and sends events back to
 * the page. install injects the bridge script, built with this run's token and the own origin,
 * plus page scripts limited to that origin. It then routes each script message to handle_message,
 * which checks the shown origin again, parses the message against the token, and dispatches
 * invoke, emit or listen to the attached AppCore. page_listens_ holds the current document's
 * subscriptions, and follow_page empties it for each new document. deliver sends events only while
 * our origin is shown.
 */
#include "platform/webview/gtk/page_bridge.h"

#include <random>

#include "platform/webview/bridge_message.h"
#include "platform/webview/bridge_script.h"

namespace norvane::webview::gtk {

namespace {

// 32 hex digits, each from one std::random_device draw taken modulo 16. The constructor makes it
// once per bridge.
std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 32; ++i) token.push_back(kHex[device() % 16]);
  return token;
}

std::string dump(const nlohmann::json& value) {
  // error_handler_t::replace puts replacement characters in place of invalid UTF-8 instead of
  // letting dump throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every reply is JSON text, either {"ok":true,"value":...} or {"ok":false,"error":"..."}, and the
// page receives it as a string.
std::string reply_text(const CommandResult& result) {
  nlohmann::json answer;
  if (result) {
    answer = {{"ok", true}, {"value", *result}};
  } else {
    answer = {{"ok", false}, {"error", result.error()}};
  }
  return dump(answer);
}

}  // namespace

PageBridge::PageBridge(const OwnOrigin& origin, std::function<WebKitWebView*()> view)
    : origin_(origin), view_(std::move(view)), token_(random_token()) {}

void PageBridge::install(WebKitUserContentManager* content,
                         const std::vector<std::string>& page_scripts) {
  const Origin& own = *origin_.get();
  const std::string origin = own.scheme + "://" + own.host + ":" + std::to_string(own.port);
  const std::string script = bridge_script(token_, origin);
  // Every top frame gets the script; it defines the bridge only on our own
  // origin, and the host checks the origin and the token again per call.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // WebKit's URL patterns carry no port: the host name is as narrow as they go.
  const std::string own_pages = own.scheme + "://" + own.host + "/*";
  // A null-terminated allow-list: the extra page scripts run only on pages that match the own
  // scheme and host.
  const gchar* const own_only[] = {own_pages.c_str(), nullptr};
  for (const std::string& page_script : page_scripts) {
    WebKitUserScript* extra =
        webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_only, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
  const std::string handler_name(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, handler_name.c_str(), nullptr);
  // The detailed signal name ties this connection to the bridge's handler name only.
  const std::string signal = "script-message-with-reply-received::" + handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&PageBridge::on_message), this);
}

void PageBridge::follow_page(WebKitWebView* view) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // The clear happens on commit, not on start, so a load that never commits
                     // keeps the old document's subscriptions.
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       static_cast<PageBridge*>(data)->page_listens_.clear();
                     }
                   }),
                   this);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        static_cast<PageBridge*>(data)->page_listens_.clear();
      }),
      this);
}

void PageBridge::deliver(const std::string& event, const nlohmann::json& payload) const {
  WebKitWebView* view = view_();
  // Events are dropped while the view is missing or shows a foreign or failure page.
  if (!origin_.shown_in(view)) return;
  // The event name is encoded as a JSON string literal, like the payload, before it goes into the
  // script.
  const std::string script = event_delivery_script(dump(nlohmann::json(event)), dump(payload));
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<PageBridge*>(data)->handle_message(value, reply);
  // TRUE marks the message as handled. handle_message answers the reply on every path before it
  // returns.
  return TRUE;
}

void PageBridge::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = [&](const CommandResult& result) {
    const std::string text = reply_text(result);
    JSCValue* js = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
    webkit_script_message_reply_return_value(reply, js);
    g_object_unref(js);
  };
  // The origin is checked against the view's URI at the moment of each call, so a call from a view
  // that now shows another page is refused.
  if (!origin_.shown_in(view_()) || !jsc_value_is_string(value)) {
    answer(std::unexpected(operation_refused_error("bridge")));
    return;
  }
  char* raw = jsc_value_to_string(value);
  // A null string from JSC is parsed as empty text rather than passed on as null.
  auto message = parse_bridge_message(raw != nullptr ? raw : "", token_);
  g_free(raw);
  if (!message) {
    // A message that is not ours gets the same refusal as a wrong origin. Only malformed messages
    // get a different error.
    answer(std::unexpected(message.error() == BridgeRefusal::NotOurs
                               ? operation_refused_error("bridge")
                               : std::string("malformed bridge message")));
    return;
  }
  // The bridge holds AppCore weakly. Once the core is gone, calls get an error instead of reaching
  // it.
  std::shared_ptr<AppCore> core = app_.lock();
  if (!core) {
    answer(std::unexpected(std::string("application is closing")));
    return;
  }
  switch (message->kind) {
    case BridgeMessage::Kind::Invoke:
      // invoke's result, value or error, becomes the reply as it is.
      answer(core->invoke(message->name, message->args, core));
      break;
    case BridgeMessage::Kind::Emit:
      AppHandle(core).emit(message->event, message->payload);
      answer(nlohmann::json());
      break;
    case BridgeMessage::Kind::Listen:
      // The event is added before the hook runs, so page_listens already returns true for it
      // inside the hook. A repeated listen leaves the set unchanged.
      page_listens_.insert(message->event);
      answer(nlohmann::json());
      if (core->listen_hook) core->listen_hook(AppHandle(core), message->event);
      break;
  }
}

}  // namespace norvane::webview::gtk
