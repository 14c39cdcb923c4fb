/*
 * Checks parse_bridge_message against a fixed token. Text that is not a JSON object, or whose
 * token is missing, not a string or different, is refused as NotOurs. Once the token matches, a
 * missing or wrong-typed kind, name or event, or an unknown kind, is refused as Malformed, and
 * nothing throws. Well-formed invoke and emit messages keep their fields.
 */
#include "platform/webview/bridge_message.h"

#include <gtest/gtest.h>

namespace norvane::webview {
namespace {

using nlohmann::json;

// 32 characters. The wrong-token case below uses a string of the same length, so refusal cannot
// rest on length alone.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, EveryFieldOfTheWrongTypeIsRefusedNotThrown) {
  struct Case {
    std::string text;
    BridgeRefusal refusal;
  };
  // Spliced into the JSON texts so the token check passes and the other fields decide the refusal.
  const std::string t = std::string(kToken);
  const Case cases[] = {
      {"not json", BridgeRefusal::NotOurs},
      {"[1,2]", BridgeRefusal::NotOurs},
      {R"({"kind":"invoke","name":"x"})", BridgeRefusal::NotOurs},
      {R"({"token":42,"kind":"invoke","name":"x"})", BridgeRefusal::NotOurs},
      {R"({"token":"wrong-token-of-the-same-length!!","kind":"invoke","name":"x"})",
       BridgeRefusal::NotOurs},
      {R"({"token":")" + t + R"(","kind":5,"name":"x"})", BridgeRefusal::Malformed},
      {R"({"token":")" + t + R"(","kind":["invoke"],"name":"x"})", BridgeRefusal::Malformed},
      {R"({"token":")" + t + R"(","name":"x"})", BridgeRefusal::Malformed},
      {R"({"token":")" + t + R"(","kind":"invoke","name":{"a":1}})", BridgeRefusal::Malformed},
      {R"({"token":")" + t + R"(","kind":"emit","event":null})", BridgeRefusal::Malformed},
      {R"({"token":")" + t + R"(","kind":"listen","event":7})", BridgeRefusal::Malformed},
      {R"({"token":")" + t + R"(","kind":"exec","name":"x"})", BridgeRefusal::Malformed},
  };
  for (const Case& c : cases) {
    auto parsed = parse_bridge_message(c.text, kToken);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.refusal) << c.text;
  }
}

TEST(BridgeMessage, WellFormedMessagesKeepTheirFields) {
  const std::string t = std::string(kToken);
  auto invoke = parse_bridge_message(
      R"({"token":")" + t + R"(","kind":"invoke","name":"read_recordings_index"})", kToken);
  ASSERT_TRUE(invoke.has_value());
  EXPECT_EQ(invoke->kind, BridgeMessage::Kind::Invoke);
  EXPECT_EQ(invoke->name, "read_recordings_index");
  // An invoke without args gets an empty object rather than null.
  EXPECT_EQ(invoke->args, json::object());

  auto emit = parse_bridge_message(
      R"({"token":")" + t + R"(","kind":"emit","event":"ping","payload":{"n":1}})", kToken);
  ASSERT_TRUE(emit.has_value());
  EXPECT_EQ(emit->kind, BridgeMessage::Kind::Emit);
  EXPECT_EQ(emit->event, "ping");
  // The emit payload is kept as the JSON object that was sent.
  EXPECT_EQ(emit->payload, json({{"n", 1}}));
}

}  // namespace
}  // namespace norvane::webview
