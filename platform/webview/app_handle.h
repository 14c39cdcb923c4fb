#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "platform/webview/app_config.h"

namespace norvane::webview {

class AppCore;

// The per-user application data directory of `identifier`: $XDG_DATA_HOME (or
// ~/.local/share) / identifier. Not created here.
std::expected<std::filesystem::path, std::string> app_data_dir_for(std::string_view identifier);

// The clonable handle to the running application. Any thread may hold a clone
// and emit events through it; everything else is for the main thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // The managed state of type T, or nullptr when none was registered.
  template <class T>
  T* state() const {
    return static_cast<T*>(find_state(std::type_index(typeid(T))));
  }

  // Sends `event` with `payload` to every listener. Safe from any thread: the
  // delivery happens on the main thread; a failed delivery is dropped.
  void emit(const std::string& event, const nlohmann::json& payload) const;

  const AppConfig& config() const;

  // The per-user application data directory: $XDG_DATA_HOME (or
  // ~/.local/share) / identifier. Not created here.
  std::expected<std::filesystem::path, std::string> app_data_dir() const;

  // Opens a window with its web view. Main thread only.
  std::expected<void, std::string> create_window(const WindowConfig& window) const;

  // Runs `task` on the main thread (now when already there).
  void run_on_main(std::function<void()> task) const;

  // Ends the event loop; `run` then returns `code`.
  void exit(int code) const;

  AppCore& core() const { return *core_; }

 private:
  void* find_state(std::type_index type) const;

  std::shared_ptr<AppCore> core_;
};

}  // namespace norvane::webview
