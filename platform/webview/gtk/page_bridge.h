#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/webview/app_core.h"
#include "platform/webview/gtk/page_policies.h"

namespace norvane::webview::gtk {

// The bridge between our own page and the application: the injected object,
// the calls it carries (checked for origin and token each time), the events
// delivered back, and which events the current page listens to.
class PageBridge {
 public:
  // `origin` must outlive the bridge; `view` answers the main view or null.
  PageBridge(const OwnOrigin& origin, std::function<WebKitWebView*()> view);

  void attach(std::weak_ptr<AppCore> app) { app_ = std::move(app); }

  // The bridge script, the page scripts and the message handler, for pages of
  // our own origin only. The bridge must outlive `content`.
  void install(WebKitUserContentManager* content, const std::vector<std::string>& page_scripts);
  // A new document (or none, when the web process died) has not subscribed
  // to anything yet. The bridge must outlive `view`.
  void follow_page(WebKitWebView* view);

  void deliver(const std::string& event, const nlohmann::json& payload) const;
  bool page_listens(const std::string& event) const { return page_listens_.contains(event); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data);
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);

  const OwnOrigin& origin_;
  std::function<WebKitWebView*()> view_;
  std::weak_ptr<AppCore> app_;
  std::string token_;
  std::set<std::string> page_listens_;
};

}  // namespace norvane::webview::gtk
