#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/webview/app_config.h"
#include "platform/webview/command.h"

namespace norvane::host {

// What the application is built from: configuration, embedded assets and the
// access-control table.
struct Context {
  webview::AppConfig config;
  webview::AllowList allowed;
};

std::expected<Context, std::string> generate_context(bool automation);

inline constexpr std::size_t kContextStackSize = 0x800000;

enum class ContextFailure { ThreadNotStarted, CreationFailed };
struct ContextError {
  ContextFailure failure;
  std::string message;
};

// Runs `make` on a thread of its own with a `stack_size` stack and waits for it.
std::expected<Context, ContextError> build_context_on_thread(
    const std::function<std::expected<Context, std::string>()>& make,
    std::size_t stack_size = kContextStackSize);

}  // namespace norvane::host
