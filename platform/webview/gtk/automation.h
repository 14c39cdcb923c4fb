#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace norvane::webview::gtk {

// Lets a WebDriver session drive the main window (test builds started with
// automation on). `main_view` answers the window's view, or null while it
// does not exist yet.
void allow_automation(WebKitWebContext* context, std::string product_name,
                      std::function<WebKitWebView*()> main_view);

}  // namespace norvane::webview::gtk
