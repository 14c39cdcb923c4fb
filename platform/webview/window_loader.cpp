// Builder::build() and App: the window itself comes from the window module,
// opened here on first use.

#include "platform/module/embedded_module.h"
#include "platform/webview/app.h"
#include "platform/webview/app_core.h"
#include "platform/webview/window_module.h"

extern "C" const unsigned char norvane_module_window_begin[];
extern "C" const unsigned char norvane_module_window_end[];

namespace norvane::webview {
namespace {

// The module is a function-local static, so it is built once on first use and reused by later
// calls; each call asks it for its entry point and returns the table that entry gives.
std::expected<const WindowModule*, std::string> window_module() {
  static platform::module::EmbeddedModule module(
      {"window", norvane_module_window_begin, norvane_module_window_end}, kWindowModuleEntry);
  auto entry = module.entry();
  if (!entry) return std::unexpected(entry.error());
  return reinterpret_cast<WindowModuleEntry>(*entry)();
}

}  // namespace

// The backend is stored in the core before any service init runs, so services can reach it through
// the handle. Services start in registration order, and the first init error is returned at once,
// with no App made.
std::expected<App, std::string> Builder::build() {
  auto module = window_module();
  if (!module) return std::unexpected(module.error());
  std::shared_ptr<AppCore> core = take_core();
  auto backend = (*module)->open(*core);
  if (!backend) return std::unexpected(backend.error());
  core->backend = std::move(*backend);
  const AppHandle handle(core);
  for (auto& service : core->services) {
    if (auto ok = service->init(handle); !ok) return std::unexpected(ok.error());
  }
  return App(core);
}

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

std::expected<int, std::string> App::run() {
  // An App exists only once build() has opened the module.
  return (*window_module())->run(*core_->backend, core_);
}

AppHandle App::handle() const { return AppHandle(core_); }

}  // namespace norvane::webview
