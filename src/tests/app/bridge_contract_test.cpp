// The page's and the host's halves of the bridge agree: the TypeScript lists
// against the host's declared contract, and the contract against what the
// host really registers, reads and answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/config.h"
#include "src/app/context.h"
#include "src/app/run.h"
#include "src/lib/bridge_contract.h"
#include "src/recorder/recorder.h"
#include "src/services/updater.h"
#include "src/streamer/streamer.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
using webview::Json;

// The argument keys and result keys of one call, in declared order; equality compares that order
// too.
struct Shape {
  std::vector<std::string> arguments;
  std::vector<std::string> result;
  bool operator==(const Shape&) const = default;
};
using Shapes = std::map<std::string, Shape>;

// Collects every single-quoted string in order; double-quoted strings are not seen. For example,
// "['a', 'b']" gives {"a", "b"}.
std::vector<std::string> quoted(const std::string& text) {
  std::vector<std::string> found;
  static const std::regex kQuoted("'([^']*)'");
  for (std::sregex_iterator it(text.begin(), text.end(), kQuoted), end; it != end; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// The text of `export const <name> = <open> ... <close>`, or empty.
std::string block(const std::string& source, const std::string& name, char close) {
  const std::string head = "export const " + name + " = ";
  const auto start = source.find(head);
  if (start == std::string::npos) return {};
  // Ends at the first newline directly followed by `close`, so the list's closer must sit at
  // column zero, while indented inner closers are passed over. The result excludes the head and
  // that closing line.
  const auto end = source.find(std::string("\n") + close, start);
  if (end == std::string::npos) return {};
  return source.substr(start + head.size(), end - start - head.size());
}

Shapes page_calls(const std::string& source, const std::string& name) {
  Shapes shapes;
  const std::string text = block(source, name, '}');
  // Matches an optionally quoted name made of lowercase letters, dots or underscores, followed by
  // its args and result arrays. An entry whose name has capitals or digits goes unmatched, so the
  // maps then differ.
  static const std::regex kEntry(
      R"('?([a-z_.]+)'?\s*:\s*\{\s*args:\s*\[([^\]]*)\],\s*result:\s*\[([^\]]*)\]\s*\})");
  for (std::sregex_iterator it(text.begin(), text.end(), kEntry), end; it != end; ++it) {
    // A name listed twice keeps its last shape.
    shapes[(*it)[1]] = Shape{quoted((*it)[2]), quoted((*it)[3])};
  }
  return shapes;
}

template <class Calls>
Shapes host_calls(const Calls& calls) {
  Shapes shapes;
  for (const bridge::CallShape& call : calls) {
    shapes[std::string(call.name)] = Shape{{call.arguments.begin(), call.arguments.end()},
                                           {call.result.begin(), call.result.end()}};
  }
  return shapes;
}

std::string page_contract() {
  // Without the variable the text is empty, and the first test skips instead of failing.
  const char* source = std::getenv("NORVANE_SOURCE_DIR");
  if (source == nullptr) return {};
  std::ifstream in(fs::path(source) / "front" / "src" / "lib" / "platform" / "bridgeContract.ts");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<std::string> declared(std::span<const std::string_view> keys) {
  return sorted({keys.begin(), keys.end()});
}

webview::HeadlessApp headless_app() {
  webview::Builder builder;
  auto context = generate_context(false);
  EXPECT_TRUE(context);
  builder.config(context->config);
  builder.allow(context->allowed);
  register_states(builder);
  builder.commands(command_table());
  auto app = builder.build_headless();
  EXPECT_TRUE(app);
  return std::move(*app);
}

// Commands and operations are compared as maps keyed by name, so their listing order does not
// matter, but each key list's order does.
TEST(BridgeContract, ThePageListsWhatTheHostDeclares) {
  const std::string source = page_contract();
  if (source.empty()) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set (the front end is not found)";
  const Shapes commands = page_calls(source, "hostCommands");
  ASSERT_FALSE(commands.empty()) << "no command list found in bridgeContract.ts";
  EXPECT_EQ(commands, host_calls(bridge::kCommands));
  EXPECT_EQ(page_calls(source, "hostOperations"), host_calls(bridge::kOperations));
  // Events are compared as an ordered list: the page must list them in the host's order.
  const std::vector<std::string> events = quoted(block(source, "hostEvents", ']'));
  EXPECT_EQ(events, std::vector<std::string>(bridge::kEvents.begin(), bridge::kEvents.end()));
}

TEST(BridgeContract, TheHostRegistersEveryDeclaredCommandAndNoOther) {
  std::vector<std::string> names;
  for (const auto& call : bridge::kCommands) names.emplace_back(call.name);
  std::vector<std::string> registered;
  const webview::CommandTable table = command_table();
  for (std::string_view name : table.names()) registered.emplace_back(name);
  EXPECT_EQ(sorted(registered), sorted(names));

  // Operations need only be allowed; the allow list may hold more than the declared ones.
  const webview::AllowList allowed = allowed_operations();
  for (const auto& call : bridge::kOperations) {
    EXPECT_TRUE(allowed.allows(call.name)) << call.name;
  }
}

TEST(BridgeContract, ArgumentsAreReadUnderTheirDeclaredKeys) {
  const norvane::testing::TempFolder folder("norvane-contract");
  ASSERT_TRUE(folder.ok());
  // Points the app's data home at the temporary folder, so any command that touches data files
  // writes there.
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  webview::HeadlessApp app = headless_app();
  for (const auto& call : bridge::kCommands) {
    if (call.arguments.empty()) continue;
    // With no arguments at all, each command must report its first declared key as the missing
    // one.
    auto answer = app.invoke(call.name, Json::object());
    ASSERT_FALSE(answer.has_value()) << call.name;
    EXPECT_EQ(answer.error(), webview::missing_argument_error(call.name, call.arguments.front()));
  }
}

TEST(BridgeContract, ResultsUseTheDeclaredKeys) {
  webview::HeadlessApp app = headless_app();
  // The recovered-recordings answer is taken from a real call, because its content depends on the
  // data folder.
  const auto recovered = app.invoke(bridge::kTakeRecoveredRecordings, Json::object());
  ASSERT_TRUE(recovered.has_value()) << recovered.error();
  const std::map<std::string_view, Json> answers{
      {bridge::kStopRecording, Json(FinishedRecording{"/r.m4a", 1, "audio/mp4"})},
      {bridge::kListAudioDevices, Json(AudioDeviceInfo{1, "Micro", true, "microphone"})},
      {bridge::kStartLiveStream, Json(LiveStreamInfo{})},
      {bridge::kTakeRecoveredRecordings, *recovered},
      {bridge::kUpdaterCheck, services::UpdateOffer{}.to_json()},
  };
  std::vector<bridge::CallShape> calls(bridge::kCommands.begin(), bridge::kCommands.end());
  calls.insert(calls.end(), bridge::kOperations.begin(), bridge::kOperations.end());
  for (const auto& call : calls) {
    if (call.result.empty()) continue;
    // Every call whose result has keys needs a sample answer here, or the test stops at it.
    ASSERT_TRUE(answers.contains(call.name)) << call.name << " answers an object: add it here";
    // Both sides are sorted, so only the set of keys is checked here, not their order.
    EXPECT_EQ(sorted(keys_of(answers.at(call.name))), declared(call.result)) << call.name;
  }
}

// Arguments travel camelCase, result keys snake_case, whatever the call.
TEST(BridgeContract, OneKeyCasePerDirection) {
  // A single lowercase word matches both patterns, so the check only rejects mixed styles, such as
  // an underscore in an argument or a capital in a result.
  static const std::regex kCamel("[a-z][a-zA-Z0-9]*");
  static const std::regex kSnake("[a-z][a-z0-9_]*");
  auto check = [](const bridge::CallShape& call) {
    for (std::string_view key : call.arguments) {
      EXPECT_TRUE(std::regex_match(std::string(key), kCamel)) << call.name << ": " << key;
    }
    for (std::string_view key : call.result) {
      EXPECT_TRUE(std::regex_match(std::string(key), kSnake)) << call.name << ": " << key;
    }
  };
  for (const auto& call : bridge::kCommands) check(call);
  for (const auto& call : bridge::kOperations) check(call);
}

}  // namespace
}  // namespace norvane::host
