#pragma once

// Internal to the framework: what every handle shares.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/webview/app.h"

namespace norvane::webview {

// What differs between the GTK application and the headless one.
class Backend {
 public:
  virtual ~Backend() = default;
  // Delivers one event to the page's listeners. Main thread.
  virtual void deliver_event(const std::string& event, const nlohmann::json& payload) = 0;
  virtual std::expected<void, std::string> create_window(const WindowConfig& window) = 0;
  // Queues `task` for the main thread; may be called from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  virtual void exit(int code) = 0;
};

class AppCore {
 public:
  AppConfig config;
  AllowList allowed;
  CommandTable commands;
  CommandTable operations;
  SetupHook setup;
  ListenHook listen_hook;
  std::string close_request_event;
  CloseGuard close_guard;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  std::vector<std::unique_ptr<Service>> services;
  std::unique_ptr<Backend> backend;

  CommandResult invoke(std::string_view name, const nlohmann::json& args,
                       const std::shared_ptr<AppCore>& self);
};

}  // namespace norvane::webview
