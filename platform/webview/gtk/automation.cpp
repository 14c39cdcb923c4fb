#include "platform/webview/gtk/automation.h"

#include <utility>

namespace norvane::webview::gtk {

namespace {

struct Automation {
  std::string product_name;
  std::function<WebKitWebView*()> main_view;
};

WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer data) {
  const auto* automation = static_cast<const Automation*>(data);
  // A driver can ask before the setup hook has created the window (a slow
  // start): let the loop run until it exists rather than refuse the session.
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (automation->main_view() == nullptr && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return automation->main_view();
}

void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto* automation = static_cast<const Automation*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation->product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 7);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context's signal handler.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(&on_started),
      new Automation{std::move(product_name), std::move(main_view)},
      [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace norvane::webview::gtk
