#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/services/deep_link.h"
#include "src/services/notifications.h"
#include "src/services/opener.h"
#include "src/services/single_instance.h"
#include "src/services/updater.h"

namespace norvane::host::services {

// What the services need from the application around them. Each seam may be
// called from any thread.
struct ServiceSeams {
  std::function<void()> focus_main_window;
  EmitEvent emit;
  NotifySender notify;
  Launcher launcher = spawn_detached;
  // Replaces the process; the default re-executes the installed program.
  std::function<std::expected<void, std::string>()> restart;
  // Runs just before the process is replaced, so that work still open (a
  // recording) is finished rather than cut off.
  std::function<void()> before_restart;
};

// Progress of a long operation, delivered to its caller only.
using ServiceProgress = std::function<void(const nlohmann::json&)>;
using ServiceHandler = std::function<std::expected<nlohmann::json, std::string>(
    const nlohmann::json& args, const ServiceProgress& progress)>;
using RegisterService = std::function<void(std::string name, ServiceHandler handler)>;

// The front end's service operations ("opener.open", "updater.check",
// "updater.download_and_install", "process.restart", "deep_link.get_current",
// "notification.*") and the host-side hooks for second launches and links.
class ApplicationServices {
 public:
  ApplicationServices(std::vector<std::string> launch_args, ServiceSeams seams,
                      UpdaterConfig updater);

  void register_operations(const RegisterService& add);

  // Single-instance callback.
  void on_second_launch(const SecondLaunch& launch);
  // The page subscribed to `event` (delivers the launch link once).
  void on_page_listening(std::string_view event);

  const std::vector<std::string>& launch_args() const { return launch_args_; }
  DeepLinks& deep_links() { return deep_links_; }

 private:
  std::vector<std::string> launch_args_;
  ServiceSeams seams_;
  UpdaterConfig updater_;
  DeepLinks deep_links_;
  std::shared_ptr<NotificationService> notifications_;
};

// The process's own argument vector and working directory, as a second launch
// would hand them over.
SecondLaunch this_launch(std::vector<std::string> args);

}  // namespace norvane::host::services
