#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/webview/app_config.h"
#include "platform/webview/command.h"
#include "src/lib/product.h"

namespace norvane::host {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::uint16_t kAssetServerPort = 14273;

// Sent with every HTML document of the asset server. Hosts come from the
// build settings (API, realtime and release origins).
std::string content_security_policy();

// The one window: "main", created by the setup hook, not by the framework.
webview::WindowConfig main_window_config();

// Service operations the front end may call; everything else is refused.
webview::AllowList allowed_operations();

}  // namespace norvane::host
