#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/webview/app_handle.h"
#include "platform/webview/command.h"

namespace norvane::webview {

// A platform service: initialised once when the application is built, in the
// order services were registered, and offering dotted operations
// ("opener.open") that the access-control allow-list filters.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual void register_operations(CommandTable& operations) { (void)operations; }
  // An error here stops the build of the application.
  virtual std::expected<void, std::string> init(const AppHandle& app) {
    (void)app;
    return {};
  }
};

}  // namespace norvane::webview
