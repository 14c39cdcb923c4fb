/*
 * Turns one text message from the page into a BridgeMessage or a refusal. The JSON is parsed
 * without exceptions, and the token is checked before anything else, so a message lacking it is
 * NotOurs whatever its shape. Only then are the kind and that kind's own fields read, each through
 * string_field, so a wrong type yields Malformed.
 */
#include "platform/webview/bridge_message.h"

namespace norvane::webview {

namespace {

// Whether `value` is a string equal to `token`, compared in constant time.
bool holds_token(const nlohmann::json& value, std::string_view token) {
  if (!value.is_string()) return false;
  const std::string& given = value.get_ref<const std::string&>();
  // An empty expected token matches nothing, and a length mismatch returns early. Strings of equal
  // length are compared over every byte by OR-ing their differences.
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

const std::string* string_field(const nlohmann::json& message, std::string_view key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::expected<BridgeMessage, BridgeRefusal> parse_bridge_message(std::string_view text,
                                                                 std::string_view token) {
  // With exceptions off, invalid text yields a discarded value, which is not an object and so
  // becomes NotOurs.
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::unexpected(BridgeRefusal::NotOurs);
  const auto given = message.find("token");
  if (given == message.end() || !holds_token(*given, token)) {
    return std::unexpected(BridgeRefusal::NotOurs);
  }
  const std::string* kind = string_field(message, "kind");
  if (kind == nullptr) return std::unexpected(BridgeRefusal::Malformed);

  BridgeMessage parsed;
  if (*kind == "invoke") {
    const std::string* name = string_field(message, "name");
    if (name == nullptr) return std::unexpected(BridgeRefusal::Malformed);
    parsed.kind = BridgeMessage::Kind::Invoke;
    parsed.name = *name;
    const auto args = message.find("args");
    // Absent or null args become {}; any other value, an array included, is passed on as it is.
    parsed.args = args == message.end() || args->is_null() ? nlohmann::json::object() : *args;
    return parsed;
  }
  if (*kind == "emit" || *kind == "listen") {
    const std::string* event = string_field(message, "event");
    if (event == nullptr) return std::unexpected(BridgeRefusal::Malformed);
    parsed.kind = *kind == "emit" ? BridgeMessage::Kind::Emit : BridgeMessage::Kind::Listen;
    parsed.event = *event;
    if (parsed.kind == BridgeMessage::Kind::Emit) {
      const auto payload = message.find("payload");
      // An absent payload becomes null, while an explicit payload of any type is kept; a listen
      // message carries no payload.
      parsed.payload = payload == message.end() ? nlohmann::json() : *payload;
    }
    return parsed;
  }
  return std::unexpected(BridgeRefusal::Malformed);
}

}  // namespace norvane::webview
