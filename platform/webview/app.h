#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/webview/app_config.h"
#include "platform/webview/app_handle.h"
#include "platform/webview/command.h"
#include "platform/webview/service.h"

namespace norvane::webview {

// Runs once on the main thread when the event loop is ready, before any window
// exists. An error aborts start-up.
using SetupHook = std::function<std::expected<void, std::string>(const AppHandle& app)>;

// Told on the main thread each time the page subscribes to an event.
using ListenHook = std::function<void(const AppHandle& app, std::string_view event)>;

// Asked on the main thread when the user asks the window to close: true when
// the page should decide instead (it is then sent the close request's event).
using CloseGuard = std::function<bool(const AppHandle& app)>;

class App;
class HeadlessApp;

// Collects what the application is made of, then builds it either with the
// GTK window (`build`) or without any window (`build_headless`, for tests).
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& config(AppConfig config);
  Builder& allow(AllowList allowed);
  Builder& service(std::unique_ptr<Service> service);
  Builder& setup(SetupHook hook);
  Builder& on_listen(ListenHook hook);
  // While `page_decides` holds and the page listens for `event`, a close
  // request of the window is sent to the page as `event` rather than acted
  // on; the page's own "window.close" then closes for good.
  Builder& on_close_request(std::string event, CloseGuard page_decides);
  Builder& commands(CommandTable commands);

  // Registers one managed state, looked up by its type. A second state of the
  // same type is refused (returns false) and the first one is kept.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return manage_erased(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)));
  }

  // Initialises GTK, the web context and every service in registration order.
  std::expected<App, std::string> build();
  // Same application without GTK: commands dispatch, events are recorded.
  std::expected<HeadlessApp, std::string> build_headless();

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<AppCore> take_core();

  std::shared_ptr<AppCore> core_;
  std::vector<std::unique_ptr<Service>> services_;
};

// The application with its window. `run` hands the calling (main) thread to the
// event loop until the application exits.
class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Returns the exit code given to AppHandle::exit (0 when the window closed),
  // or "Failed to setup app: ..." when the setup hook failed.
  std::expected<int, std::string> run();
  AppHandle handle() const;

 private:
  friend class Builder;
  explicit App(std::shared_ptr<AppCore> core);
  std::shared_ptr<AppCore> core_;
};

struct EmittedEvent {
  std::string event;
  nlohmann::json payload;
};

class HeadlessApp {
 public:
  HeadlessApp(HeadlessApp&&) noexcept;
  HeadlessApp& operator=(HeadlessApp&&) noexcept;
  ~HeadlessApp();

  // Dispatches exactly as the bridge does.
  CommandResult invoke(std::string_view name, const nlohmann::json& args);
  // Runs the setup hook (once).
  std::expected<void, std::string> run_setup();
  // As if the page subscribed to `event`.
  void listen(std::string_view event);
  // Every event emitted so far, from any thread, in order.
  std::vector<EmittedEvent> events() const;
  // The windows the setup hook asked for.
  std::vector<WindowConfig> windows() const;
  AppHandle handle() const;

 private:
  friend class Builder;
  explicit HeadlessApp(std::shared_ptr<AppCore> core);
  std::shared_ptr<AppCore> core_;
};

}  // namespace norvane::webview
