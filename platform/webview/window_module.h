#pragma once

// The GTK window and its web view: a module carried inside the program
// (platform/module) and opened by the first Builder::build(), so that a
// process without a window never loads the toolkit or the web engine.

#include <expected>
#include <memory>
#include <string>

#include "platform/webview/app_core.h"

namespace norvane::webview {

struct WindowModule {
  // Initialises GTK and the web context for `core`; the backend is the one
  // `run` takes.
  std::expected<std::unique_ptr<Backend>, std::string> (*open)(AppCore& core);
  // Hands the calling (main) thread to the event loop until the application
  // exits.
  std::expected<int, std::string> (*run)(Backend& backend, const std::shared_ptr<AppCore>& core);
};

inline constexpr const char* kWindowModuleEntry = "norvane_window_module";
using WindowModuleEntry = const WindowModule* (*)();

}  // namespace norvane::webview
