#include "platform/webview/app.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/webview/app_core.h"

namespace norvane::webview {

CommandResult AppCore::invoke(std::string_view name, const nlohmann::json& args,
                              const std::shared_ptr<AppCore>& self) {
  return dispatch(commands, operations, allowed, name, args, AppHandle(self));
}

// ---- AppHandle

void* AppHandle::find_state(std::type_index type) const {
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.get();
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) const {
  if (!core_->backend) return;
  std::shared_ptr<AppCore> core = core_;
  core->backend->post([core, event, payload] {
    if (core->backend) core->backend->deliver_event(event, payload);
  });
}

const AppConfig& AppHandle::config() const { return core_->config; }

std::expected<std::filesystem::path, std::string> app_data_dir_for(std::string_view identifier) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::unexpected("unknown path");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  if (identifier.empty()) return std::unexpected("unknown path");
  return base / identifier;
}

std::expected<std::filesystem::path, std::string> AppHandle::app_data_dir() const {
  return app_data_dir_for(core_->config.identifier);
}

std::expected<void, std::string> AppHandle::create_window(const WindowConfig& window) const {
  if (!core_->backend) return std::unexpected("no event loop");
  return core_->backend->create_window(window);
}

void AppHandle::run_on_main(std::function<void()> task) const {
  if (!core_->backend) return;
  if (core_->backend->on_main_thread()) {
    task();
  } else {
    core_->backend->post(std::move(task));
  }
}

void AppHandle::exit(int code) const {
  if (core_->backend) core_->backend->exit(code);
}

// ---- Builder

Builder::Builder() : core_(std::make_shared<AppCore>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::config(AppConfig config) {
  core_->config = std::move(config);
  return *this;
}

Builder& Builder::allow(AllowList allowed) {
  core_->allowed = std::move(allowed);
  return *this;
}

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  core_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_listen(ListenHook hook) {
  core_->listen_hook = std::move(hook);
  return *this;
}

Builder& Builder::on_close_request(std::string event, CloseGuard page_decides) {
  core_->close_request_event = std::move(event);
  core_->close_guard = std::move(page_decides);
  return *this;
}

Builder& Builder::commands(CommandTable commands) {
  core_->commands.merge(commands);
  return *this;
}

bool Builder::manage_erased(std::type_index type, std::shared_ptr<void> state) {
  return core_->states.emplace(type, std::move(state)).second;
}

std::shared_ptr<AppCore> Builder::take_core() {
  AppCore* raw = core_.get();
  core_->operations.add("app.name", [raw](const Invocation&) -> CommandResult {
    return nlohmann::json(raw->config.product_name);
  });
  core_->operations.add("app.version", [raw](const Invocation&) -> CommandResult {
    return nlohmann::json(raw->config.version);
  });
  core_->operations.add("app.identifier", [raw](const Invocation&) -> CommandResult {
    return nlohmann::json(raw->config.identifier);
  });
  for (auto& service : services_) service->register_operations(core_->operations);
  core_->services = std::move(services_);
  services_.clear();
  std::shared_ptr<AppCore> core = std::move(core_);
  core_ = std::make_shared<AppCore>();
  return core;
}

// ---- Headless

namespace {

class HeadlessBackend final : public Backend {
 public:
  void deliver_event(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
  }
  std::expected<void, std::string> create_window(const WindowConfig& window) override {
    std::lock_guard lock(mutex_);
    for (const WindowConfig& existing : windows_) {
      if (existing.label == window.label) {
        return std::unexpected("a window labelled " + window.label + " already exists");
      }
    }
    windows_.push_back(window);
    return {};
  }
  // No loop to marshal to: tasks run at once, one at a time.
  void post(std::function<void()> task) override {
    std::lock_guard lock(post_mutex_);
    task();
  }
  bool on_main_thread() const override { return true; }
  void exit(int code) override { exit_code_ = code; }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<WindowConfig> windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }

 private:
  mutable std::mutex mutex_;
  std::recursive_mutex post_mutex_;
  std::vector<EmittedEvent> events_;
  std::vector<WindowConfig> windows_;
  int exit_code_ = 0;
};

}  // namespace

std::expected<HeadlessApp, std::string> Builder::build_headless() {
  std::shared_ptr<AppCore> core = take_core();
  core->backend = std::make_unique<HeadlessBackend>();
  const AppHandle handle(core);
  for (auto& service : core->services) {
    if (auto ok = service->init(handle); !ok) return std::unexpected(ok.error());
  }
  return HeadlessApp(core);
}

HeadlessApp::HeadlessApp(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
HeadlessApp::HeadlessApp(HeadlessApp&&) noexcept = default;
HeadlessApp& HeadlessApp::operator=(HeadlessApp&&) noexcept = default;
HeadlessApp::~HeadlessApp() = default;

CommandResult HeadlessApp::invoke(std::string_view name, const nlohmann::json& args) {
  return core_->invoke(name, args, core_);
}

std::expected<void, std::string> HeadlessApp::run_setup() {
  if (!core_->setup) return {};
  SetupHook hook = std::move(core_->setup);
  core_->setup = nullptr;
  return hook(AppHandle(core_));
}

void HeadlessApp::listen(std::string_view event) {
  if (core_->listen_hook) core_->listen_hook(AppHandle(core_), event);
}

std::vector<EmittedEvent> HeadlessApp::events() const {
  return static_cast<HeadlessBackend&>(*core_->backend).events();
}

std::vector<WindowConfig> HeadlessApp::windows() const {
  return static_cast<HeadlessBackend&>(*core_->backend).windows();
}

AppHandle HeadlessApp::handle() const { return AppHandle(core_); }

}  // namespace norvane::webview
