#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/app_handle.h"
#include "platform/webview/service.h"
#include "src/lib/bridge_contract.h"
#include "src/services/application_services.h"
#include "src/services/single_instance.h"

// The application services on the running application: its handle, its main
// window, its event emitter and its service-operation table.
namespace norvane::host::services {

struct InstanceClaim {
  std::shared_ptr<SingleInstanceGuard> guard;  // null: running without the guard
  bool handed_over = false;                    // this process should end now
  int exit_status = 0;                         // with that status
};

// The single-instance check, made before any window exists. A guard that
// cannot be set up leaves the application running without it (one diagnostic
// line); a copy already running that does not take the launch ends this one
// all the same (status 1). Under automation, where test drivers start copies
// side by side, only made in the folder NORVANE_TEST_INSTANCE_DIR names.
InstanceClaim claim_instance(const SecondLaunch& self, bool automation);

struct WiringOptions {
  std::vector<std::string> args;  // the program's own argument vector
  bool automation = false;
  std::shared_ptr<SingleInstanceGuard> guard;
  // Replaces the configuration compiled into the build (tests).
  std::optional<UpdaterConfig> updater;
  // Replaces the seams that reach outside the process (tests).
  Launcher launcher;
  NotifySender notify;
  std::function<std::expected<void, std::string>()> restart;
  // Given the application just before a restart replaces the process.
  std::function<void(const webview::AppHandle&)> before_restart;
};

class ServicesWiring : public std::enable_shared_from_this<ServicesWiring> {
 public:
  static std::shared_ptr<ServicesWiring> create(WiringOptions options);

  // The framework service offering the front end's operations; register it
  // before the asset server.
  std::unique_ptr<webview::Service> service();
  // The guard claimed at start-up (null: running without one).
  void use_guard(std::shared_ptr<SingleInstanceGuard> guard) { options_.guard = std::move(guard); }
  // Setup hook, after the main window exists: second launches now focus it.
  void main_window_ready();
  // Listen hook: the page subscribed to `event`.
  void page_listening(std::string_view event);

  ApplicationServices& services() { return *services_; }

 private:
  explicit ServicesWiring(WiringOptions options);
  void attach(const webview::AppHandle& app);
  void register_operations(webview::CommandTable& operations);
  void focus_main_window();
  void emit(std::string_view event, nlohmann::json payload);

  WiringOptions options_;
  std::optional<webview::AppHandle> app_;
  std::unique_ptr<ApplicationServices> services_;
  std::atomic<bool> installing_{false};
};

// Where update progress goes when the caller names no event.
inline constexpr std::string_view kUpdateProgressEvent = bridge::kUpdaterDownloadProgress;

}  // namespace norvane::host::services
