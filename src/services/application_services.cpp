/*
 * Gathers the host operations the page calls by name (opening links, checking for and installing
 * updates, restarting, deep links and notifications) and registers them through the caller's
 * function. The constructor records the launch arguments in DeepLinks and supplies a default
 * restart. The registered handlers capture `this`, so the object must outlive the registry. Second
 * launches and page subscriptions are routed into DeepLinks, which decides when a link reaches the
 * page.
 */
#include "src/services/application_services.h"

#include <unistd.h>

#include <climits>

#include "src/services/process_restart.h"

namespace norvane::host::services {

ApplicationServices::ApplicationServices(std::vector<std::string> launch_args, ServiceSeams seams,
                                         UpdaterConfig updater)
    : launch_args_(std::move(launch_args)),
      seams_(std::move(seams)),
      updater_(std::move(updater)),
      notifications_(std::make_shared<NotificationService>(seams_.notify)) {
  deep_links_.set_launch_arguments(launch_args_);
  // The default restart re-executes the updater's install path with the same arguments, both
  // captured by value.
  if (!seams_.restart) {
    seams_.restart = [program = updater_.install_path, args = launch_args_] {
      return restart_process(program, args);
    };
  }
}

void ApplicationServices::register_operations(const RegisterService& add) {
  add("opener.open",
      [this](const nlohmann::json& args,
             const ServiceProgress&) -> std::expected<nlohmann::json, std::string> {
        // A non-object argument, a missing "path" or a non-string "path" all give the same error
        // text.
        auto path = args.is_object() ? args.find("path") : args.end();
        if (!args.is_object() || path == args.end() || !path->is_string()) {
          return std::unexpected("invalid args `path` for command `open`: expected a string");
        }
        if (auto opened = open_link(path->get<std::string>(), seams_.launcher); !opened) {
          return std::unexpected(opened.error());
        }
        return nullptr;
      });
  add("updater.check",
      [this](const nlohmann::json&,
             const ServiceProgress&) -> std::expected<nlohmann::json, std::string> {
        auto offer = check_for_update(updater_);
        if (!offer) return std::unexpected(offer.error());
        // No update available is answered with null; otherwise the page gets the offer as JSON.
        if (!*offer) return nullptr;
        return (*offer)->to_json();
      });
  add("updater.download_and_install",
      [this](const nlohmann::json&,
             const ServiceProgress& progress) -> std::expected<nlohmann::json, std::string> {
        if (auto done = download_and_install(updater_, progress); !done) {
          return std::unexpected(done.error());
        }
        return nullptr;
      });
  add("process.restart",
      [this](const nlohmann::json&,
             const ServiceProgress&) -> std::expected<nlohmann::json, std::string> {
        // The hook runs first so a recording can be finished. If the restart then fails, the hook
        // has already run and the error is returned.
        if (seams_.before_restart) seams_.before_restart();
        if (auto restarted = seams_.restart(); !restarted)
          return std::unexpected(restarted.error());
        return nullptr;
      });
  add("deep_link.get_current",
      [this](const nlohmann::json&, const ServiceProgress&)
          -> std::expected<nlohmann::json, std::string> { return deep_links_.get_current(); });
  // Registers one "notification." operation for each name the service lists. Each handler holds
  // the shared service, which keeps it alive as long as the handler.
  for (auto op : NotificationService::operations()) {
    add("notification." + std::string(op), [service = notifications_, name = std::string(op)](
                                               const nlohmann::json& args, const ServiceProgress&) {
      return service->call(name, args);
    });
  }
}

void ApplicationServices::on_second_launch(const SecondLaunch& launch) {
  handle_second_launch(launch, seams_.focus_main_window,
                       [this](std::string_view event, nlohmann::json payload) {
                         // Deep-link events are routed through DeepLinks so they are held until
                         // the page listens. Other events are emitted only when an emit seam is
                         // set.
                         if (event == kDeepLinkEvent && payload.is_string()) {
                           deep_links_.later_launch_link(payload.get<std::string>(), seams_.emit);
                         } else if (seams_.emit) {
                           seams_.emit(event, std::move(payload));
                         }
                       });
}

void ApplicationServices::on_page_listening(std::string_view event) {
  deep_links_.page_listening(event, seams_.emit);
}

SecondLaunch this_launch(std::vector<std::string> args) {
  SecondLaunch launch;
  launch.args = std::move(args);
  char cwd[PATH_MAX];
  // If getcwd fails, cwd keeps its default value.
  if (::getcwd(cwd, sizeof cwd)) launch.cwd = cwd;
  return launch;
}

}  // namespace norvane::host::services
