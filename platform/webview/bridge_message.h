#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvane::webview {

// One call from the page, checked field by field: the page is the least
// trusted party of the program, and a field of the wrong type must become a
// refusal, never an exception in the event loop.
struct BridgeMessage {
  enum class Kind { Invoke, Emit, Listen };
  Kind kind = Kind::Invoke;
  std::string name;        // invoke: the command or operation
  nlohmann::json args;     // invoke: the argument object ({} when absent)
  std::string event;       // emit, listen
  nlohmann::json payload;  // emit (null when absent)
};

enum class BridgeRefusal {
  NotOurs,    // not JSON, not an object, or without the page's token
  Malformed,  // ours, but a field is missing or of the wrong type
};

// `text` as the bridge script sends it; `token` the secret of this run.
std::expected<BridgeMessage, BridgeRefusal> parse_bridge_message(std::string_view text,
                                                                 std::string_view token);

}  // namespace norvane::webview
