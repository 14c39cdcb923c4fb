/*
 * Builds the DetectorHost for the running application: the recorder status is read under the
 * recorder state's lock, events go out through the app handle, and main-window operations are
 * queued by name onto the main thread. log, spawn and sleep are left empty, so the detector falls
 * back to standard error, std::thread and sleep_for. start and the debug command use the machine's
 * camera system and notifier when no other is given.
 */
#include "src/call_detector/wiring.h"

#include "platform/webview/app_core.h"

namespace norvane::host::call_detector {
namespace {

// The framework's window operations, run on the main thread in the order they
// are asked for. Their answers are not awaited: each step's failure is ignored.
class FrameworkMainWindow final : public MainWindow {
 public:
  explicit FrameworkMainWindow(webview::AppHandle app) : app_(std::move(app)) {}

  std::expected<void, std::string> show() override { return post("window.show"); }
  std::expected<void, std::string> unminimize() override { return post("window.unminimize"); }
  std::expected<void, std::string> set_focus() override { return post("window.set_focus"); }

 private:
  // Returns success at once because the operation is only queued. Its handler is looked up by name
  // when the main thread runs it, and a missing handler does nothing.
  std::expected<void, std::string> post(std::string operation) {
    app_.run_on_main([app = app_, operation = std::move(operation)] {
      const webview::CommandHandler* handler = app.core().operations.find(operation);
      if (handler == nullptr) return;
      const nlohmann::json no_arguments = nlohmann::json::object();
      (void)(*handler)(webview::Invocation(operation, no_arguments, app));
    });
    return {};
  }

  webview::AppHandle app_;
};

}  // namespace

std::expected<RecordingStatus, std::string> recorder_status(const webview::AppHandle& app) {
  RecorderState* state = app.state<RecorderState>();
  if (state == nullptr) return std::unexpected(std::string("recorder state not registered"));
  // The status is copied out while the guard holds the lock. A failed lock returns its own error.
  auto guard = state->lock();
  if (!guard) return std::unexpected(guard.error());
  return (*guard)->status;
}

DetectorHost detector_host(const webview::AppHandle& app,
                           std::shared_ptr<platform::camera::CameraSystem> cameras,
                           std::shared_ptr<platform::notify::Notifier> notifier) {
  DetectorHost host;
  host.cameras = std::move(cameras);
  host.notifier = std::move(notifier);
  host.recording_status = [app] { return recorder_status(app); };
  // Always reports success, so the detector's emit never sees a failure from this path.
  host.emit = [app](std::string_view event,
                    const nlohmann::json& payload) -> std::expected<void, std::string> {
    app.emit(std::string(event), payload);
    return {};
  };
  host.main_window = [app]() -> std::shared_ptr<MainWindow> {
    return std::make_shared<FrameworkMainWindow>(app);
  };
  return host;
}

void focus_main_window(const webview::AppHandle& app) {
  DetectorHost host;
  // Only main_window is set, since the generic overload reads nothing else.
  host.main_window = [app]() -> std::shared_ptr<MainWindow> {
    return std::make_shared<FrameworkMainWindow>(app);
  };
  focus_main_window(host);
}

std::expected<void, std::string> start(const webview::AppHandle& app) {
  return start(detector_host(app, platform::camera::make_system_camera_system(),
                             platform::notify::make_system_notifier()));
}

void add_call_detector_commands(webview::CommandTable& table,
                                std::shared_ptr<platform::camera::CameraSystem> cameras) {
  if (!cameras) cameras = platform::camera::make_system_camera_system();
  // The lambda holds the shared camera system, keeping it alive as long as the table entry. The
  // answer is the snapshot text as a JSON string.
  table.add(std::string(kDebugSnapshotCommand),
            [cameras](const webview::Invocation&) -> webview::CommandResult {
              return nlohmann::json(get_camera_debug_snapshot(*cameras));
            });
}

}  // namespace norvane::host::call_detector
