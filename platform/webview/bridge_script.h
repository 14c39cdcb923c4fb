#pragma once

#include <string>
#include <string_view>

namespace norvane::webview {

// Name of the script message handler that carries calls to the host.
inline constexpr std::string_view kBridgeHandlerName = "norvane";

// The page script defining window.__NORVANE_HOST__. `token` is a per-run
// secret kept in the script's closure: the host answers only messages that
// carry it, so a frame that can reach the message handler but not this
// closure cannot call the host.
// `origin` ("http://localhost:14273") is the only origin that gets the object.
std::string bridge_script(std::string_view token, std::string_view origin);

// Script delivering one event to the page's listeners.
std::string event_delivery_script(std::string_view event_json, std::string_view payload_json);

}  // namespace norvane::webview
