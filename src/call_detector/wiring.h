#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/camera/camera.h"
#include "platform/notify/notify.h"
#include "platform/webview/app_handle.h"
#include "platform/webview/command.h"
#include "src/call_detector/call_detector.h"

// The call detector on the running application: its handle, its managed
// recorder state, its main window and its command table.
namespace norvane::host::call_detector {

// The recorder's status, or the lock's error; an error too when no recorder
// state is registered.
std::expected<RecordingStatus, std::string> recorder_status(const webview::AppHandle& app);

// What the detector reaches through `app`. The main window's operations are
// posted to the main thread; when there is no main window they fail and are
// ignored.
DetectorHost detector_host(const webview::AppHandle& app,
                           std::shared_ptr<platform::camera::CameraSystem> cameras,
                           std::shared_ptr<platform::notify::Notifier> notifier);

// Shows, un-minimises and focuses the main window, in this order, on the main
// thread; failures are ignored. Also what a second launch does.
void focus_main_window(const webview::AppHandle& app);

// Starts the detector on the machine's cameras and notifications. Called once,
// by the setup hook.
std::expected<void, std::string> start(const webview::AppHandle& app);

// Adds "get_camera_debug_snapshot" answering from `cameras` (the machine's
// cameras when null).
void add_call_detector_commands(webview::CommandTable& table,
                                std::shared_ptr<platform::camera::CameraSystem> cameras = nullptr);

}  // namespace norvane::host::call_detector
