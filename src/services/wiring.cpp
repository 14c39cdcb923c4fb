/*
 * Connects the application services to the webview host and to the single-instance guard.
 * claim_instance decides whether this launch runs, exits after handing over, or runs unguarded.
 * ServicesWiring then builds the services with seams that call back into itself. service() hands
 * the host a forwarding service whose init attaches the app handle; until then emitting and
 * focusing do nothing. Under automation, test settings can redirect the instance folder, the link
 * opener and the updater.
 */
#include "src/services/wiring.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/notify/notify.h"
#include "platform/webview/app_core.h"
#include "src/lib/test_hooks.h"
#include "src/services/process_restart.h"

namespace norvane::host::services {
namespace {

void diagnostic(const std::string& line) { std::fprintf(stderr, "Norvane: %s\n", line.c_str()); }

// Allows 1 to 64 characters from ASCII letters, digits and - _ : /. So "update/progress:1" passes,
// while "a b" or an empty name is refused.
bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == ':' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Notifications from the front end are shown on a thread of their own: the
// desktop answers only when the user reacts, and nobody waits for that.
NotifySender system_notify_sender() {
  // The notifier is shared by every sender this returns and is created on the first call only. If
  // creation fails, call_once does not retry, so every later call reports notifications
  // unavailable. Each thread copies the shared pointer, which keeps the notifier alive after
  // detach.
  return [](const std::string& title, const std::string& body) -> std::expected<void, std::string> {
    static std::once_flag once;
    static std::shared_ptr<platform::notify::Notifier> notifier;
    std::call_once(once, [] {
      notifier = platform::notify::make_system_notifier();
      if (notifier) (void)notifier->set_application("com.norvane.desktop");
    });
    if (!notifier) return std::unexpected("notifications are unavailable");
    std::thread([n = notifier, note = platform::notify::Notification{title, body}] {
      if (auto shown = n->send_and_wait(note); !shown) {
        diagnostic("failed to show a notification: " + shown.error());
      }
    }).detach();
    return {};
  };
}

// Under automation a test may ask for the links to be written down instead of
// opened, one JSON argument vector per line.
Launcher launcher_for(bool automation) {
  // Without the setting, links open through spawn_detached. With it, each call reopens the log in
  // append mode and adds one line.
  const auto log = test_setting("NORVANE_TEST_OPENER_LOG", automation);
  if (!log) return spawn_detached;
  return [path = *log](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return std::unexpected(std::string("cannot write ") + path);
    const std::string line = nlohmann::json(argv).dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return {};
  };
}

// Under automation a test may point the updater at a release server of its
// own (plain HTTP on the loopback interface only), with its own key and a
// temporary install target; restarting then runs that target.
UpdaterConfig updater_for(bool automation) {
  UpdaterConfig config = default_updater_config(installed_program_path());
  // Only a test endpoint enables plain HTTP on loopback; the key and target are overridden
  // independently.
  if (auto endpoint = test_setting("NORVANE_TEST_UPDATE_ENDPOINT", automation)) {
    config.endpoint = *endpoint;
    config.allow_loopback_http = true;
  }
  if (auto key = test_setting("NORVANE_TEST_UPDATE_PUBKEY", automation)) config.public_key = *key;
  if (auto target = test_setting("NORVANE_TEST_UPDATE_INSTALL_PATH", automation)) {
    config.install_path = *target;
  }
  return config;
}

// Adapter owned by the host. `wiring_` and both callbacks hold the ServicesWiring shared, so the
// wiring lives as long as this service.
class ForwardingService final : public webview::Service {
 public:
  ForwardingService(std::shared_ptr<ServicesWiring> wiring,
                    std::function<void(webview::CommandTable&)> add,
                    std::function<void(const webview::AppHandle&)> attach)
      : wiring_(std::move(wiring)), add_(std::move(add)), attach_(std::move(attach)) {}
  std::string_view name() const override { return "application services"; }
  void register_operations(webview::CommandTable& operations) override { add_(operations); }
  std::expected<void, std::string> init(const webview::AppHandle& app) override {
    attach_(app);
    return {};
  }

 private:
  std::shared_ptr<ServicesWiring> wiring_;
  std::function<void(webview::CommandTable&)> add_;
  std::function<void(const webview::AppHandle&)> attach_;
};

}  // namespace

// Under automation the guard is used only when a test folder is given. Otherwise the default
// claim, with no guard, is returned and the launch runs unguarded, just as after a NoGuard
// failure. A failed hand-over and a completed one both return true, differing only in the last
// value: 1 versus 0.
InstanceClaim claim_instance(const SecondLaunch& self, bool automation) {
  std::filesystem::path dir = default_instance_dir();
  if (automation) {
    auto test_dir = test_setting("NORVANE_TEST_INSTANCE_DIR", automation);
    if (!test_dir) return {};
    dir = *test_dir;
  }
  auto claimed = claim_single_instance(dir, self);
  if (!claimed) {
    if (claimed.error().failure == ClaimFailure::HandOverFailed) {
      diagnostic("Norvane is already running and did not take this launch: " +
                 claimed.error().message);
      return {nullptr, true, 1};
    }
    diagnostic("running without the single-instance guard: " + claimed.error().message);
    return {};
  }
  if (!*claimed) return {nullptr, true, 0};
  return {std::shared_ptr<SingleInstanceGuard>(std::move(*claimed)), false, 0};
}

// Returns shared ownership because service, main_window_ready and register_operations call
// shared_from_this, which needs an existing shared_ptr owner.
std::shared_ptr<ServicesWiring> ServicesWiring::create(WiringOptions options) {
  return std::shared_ptr<ServicesWiring>(new ServicesWiring(std::move(options)));
}

// The seams capture `this`, so they must not outlive the wiring. Options override the notifier,
// launcher and updater; otherwise the automation-aware defaults are used.
ServicesWiring::ServicesWiring(WiringOptions options) : options_(std::move(options)) {
  ServiceSeams seams;
  seams.focus_main_window = [this] { focus_main_window(); };
  seams.emit = [this](std::string_view event, nlohmann::json payload) {
    emit(event, std::move(payload));
  };
  seams.notify = options_.notify ? options_.notify : system_notify_sender();
  seams.launcher = options_.launcher ? options_.launcher : launcher_for(options_.automation);
  seams.restart = options_.restart;
  seams.before_restart = [this] {
    if (app_ && options_.before_restart) options_.before_restart(*app_);
  };
  UpdaterConfig updater = options_.updater ? *options_.updater : updater_for(options_.automation);
  services_ =
      std::make_unique<ApplicationServices>(options_.args, std::move(seams), std::move(updater));
}

std::unique_ptr<webview::Service> ServicesWiring::service() {
  auto self = shared_from_this();
  return std::make_unique<ForwardingService>(
      self, [self](webview::CommandTable& ops) { self->register_operations(ops); },
      [self](const webview::AppHandle& app) { self->attach(app); });
}

void ServicesWiring::attach(const webview::AppHandle& app) { app_ = app; }

// The handler is installed only once the window exists, so earlier hand-overs wait in the guard's
// queue. The captured shared pointer keeps the wiring alive while the guard can still call it.
void ServicesWiring::main_window_ready() {
  if (!options_.guard) return;
  options_.guard->set_handler([self = shared_from_this()](SecondLaunch launch) {
    self->services_->on_second_launch(launch);
  });
}

void ServicesWiring::page_listening(std::string_view event) { services_->on_page_listening(event); }

// Hand-overs arrive on the guard's listener thread, so focusing is posted to the main thread. It
// reuses the registered window.set_focus operation with no arguments, and does nothing if that
// operation is absent.
void ServicesWiring::focus_main_window() {
  if (!app_) return;
  app_->run_on_main([app = *app_] {
    const webview::CommandHandler* handler = app.core().operations.find("window.set_focus");
    if (handler == nullptr) return;
    const nlohmann::json no_arguments = nlohmann::json::object();
    (void)(*handler)(webview::Invocation("window.set_focus", no_arguments, app));
  });
}

void ServicesWiring::emit(std::string_view event, nlohmann::json payload) {
  if (app_) app_->emit(std::string(event), payload);
}

void ServicesWiring::register_operations(webview::CommandTable& operations) {
  auto self = shared_from_this();
  // Every operation except the install gets an empty progress callback.
  services_->register_operations([&operations, self](std::string name, ServiceHandler handler) {
    if (name != "updater.download_and_install") {
      operations.add(name, [handler](const webview::Invocation& call) -> webview::CommandResult {
        return handler(call.args(), {});
      });
      return;
    }
    operations.add(
        name, [self, handler](const webview::Invocation& call) -> webview::CommandResult {
          std::string event(kUpdateProgressEvent);
          // An optional string `progressEvent` renames the progress event. Any other value under
          // that key is an argument error; without it, kUpdateProgressEvent is used.
          if (auto named = call.args().find("progressEvent");
              call.args().is_object() && named != call.args().end()) {
            if (!named->is_string() || !valid_event_name(named->get<std::string>())) {
              return std::unexpected(
                  webview::argument_type_error(call.command(), "progressEvent", "event name"));
            }
            event = named->get<std::string>();
          }
          // exchange sets the flag and returns its old value, so a second concurrent install is
          // refused.
          if (self->installing_.exchange(true)) {
            return std::unexpected(std::string("An update is already being installed"));
          }
          struct Outcome {
            std::atomic<bool> done{false};
            webview::CommandResult result;
          };
          auto outcome = std::make_shared<Outcome>();
          // The worker owns copies of the arguments, the app handle and the event name. The
          // progress lambda refers to those copies, which live as long as the worker does.
          std::thread worker([outcome, handler, args = call.args(), app = call.app(), event] {
            outcome->result = handler(args, [&app, &event](const nlohmann::json& progress) {
              app.emit(event, progress);
            });
            outcome->done = true;
            // Wakes the blocking iteration below so it rechecks `done`; without this, the loop
            // could sleep until some unrelated event arrives.
            g_main_context_wakeup(nullptr);
          });
          // The download runs beside the event loop so that the window keeps
          // drawing and the progress reaches the page while the call is pending.
          while (!outcome->done) g_main_context_iteration(nullptr, TRUE);
          // The result is read, and the flag cleared, only after join, so a new install cannot
          // start while this worker still runs.
          worker.join();
          self->installing_ = false;
          return std::move(outcome->result);
        });
  });
}

}  // namespace norvane::host::services
