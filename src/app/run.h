#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/app.h"
#include "src/app/config.h"
#include "src/app/context.h"
#include "src/lib/bridge_contract.h"

namespace norvane::host {

struct RunOptions {
  // Started by WebKitWebDriver: the driver takes the main window.
  bool automation = false;
  std::uint16_t port = kAssetServerPort;
  std::vector<std::string> args;
  // Replaces generate_context (tests).
  std::function<std::expected<Context, std::string>()> make_context;
};

// "--automation" turns automation on (test builds only); under automation,
// NORVANE_ASSET_PORT moves the asset server so that test runs do not collide
// with a running copy.
RunOptions parse_run_options(int argc, char** argv);

// Builds and runs the application; returns the process exit status.
int run(int argc, char** argv);
int run_with(RunOptions options);

// Every product command the front end may call.
webview::CommandTable command_table();
// RecorderState then StreamerState, both idle.
void register_states(webview::Builder& builder);
// Opens the main window on the asset server at `port`. When `serving` says
// the server could not take the port, the window shows why instead and gets
// no bridge (an empty `serving`: the server is taken to be up).
webview::SetupHook setup_hook(std::uint16_t port, std::function<bool()> serving = {});

// What the page is sent instead of closing while a capture runs.
inline constexpr std::string_view kCloseRequestedEvent = bridge::kWindowCloseRequested;
// A recording or a live stream is running: closing the window would end it.
bool capture_running(const webview::AppHandle& app);

}  // namespace norvane::host
