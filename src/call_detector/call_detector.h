#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/camera/camera.h"
#include "platform/notify/notify.h"
#include "src/lib/bridge_contract.h"
#include "src/lib/product.h"
#include "src/recorder/recorder_state.h"

// Watches the cameras and suggests recording when one starts while nothing is
// being recorded.
namespace norvane::host::call_detector {

inline constexpr std::string_view kMeetingSuggestedEvent = bridge::kMeetingRecordingSuggested;
inline constexpr std::string_view kDeepLinkEvent = bridge::kDeepLinkReceived;
inline constexpr std::string_view kRecordRoute = "/new?tab=record";
inline constexpr std::string_view kNotificationTitle = "Norvane";
inline constexpr std::string_view kNotificationMessage =
    "Il semblerait que Norvane ait d\u00e9tect\u00e9 une r\u00e9union. "
    "D\u00e9marrer l\u2019enregistrement ?";
inline constexpr std::string_view kDebugSnapshotCommand = bridge::kGetCameraDebugSnapshot;
inline constexpr std::chrono::seconds kPollPeriod{5};

// One camera as seen at one poll.
struct CameraDeviceState {
  std::string unique_id;
  std::string name;
  std::string device_type;
  platform::camera::RunningState running_state = platform::camera::RunningState::unavailable;

  bool in_use() const { return running_state == platform::camera::RunningState::running; }
  friend bool operator==(const CameraDeviceState&, const CameraDeviceState&) = default;
};

// `name [type] cmio_running=true|false|unavailable in_use=true|false`
std::string device_line(const CameraDeviceState& device);
// The device lines joined with ", ", or "no video devices discovered".
std::string device_summary(std::span<const CameraDeviceState> devices);
// "authorized", "not_determined" or "denied_or_restricted".
std::string_view permission_word(platform::camera::CameraSystem& cameras);

// The window operations `focus_main_window` needs.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
};

// What the detector reaches through the application handle. Copies are cheap
// and may move to other threads.
struct DetectorHost {
  std::shared_ptr<platform::camera::CameraSystem> cameras;
  std::shared_ptr<platform::notify::Notifier> notifier;
  // Empty when the recorder state is not registered.
  std::function<std::expected<RecordingStatus, std::string>()> recording_status;
  // Emits to all listeners; the detector ignores failures.
  std::function<std::expected<void, std::string>(std::string_view event,
                                                 const nlohmann::json& payload)>
      emit;
  // The window labelled "main", or null when there is none.
  std::function<std::shared_ptr<MainWindow>()> main_window;
  // One diagnostic line, "Norvane: " included. Empty: standard error.
  std::function<void(std::string_view line)> log;
  // Runs the task on a new detached thread; false when no thread could be
  // made. Empty: std::thread.
  std::function<bool(std::function<void()> task)> spawn;
  // Waits between passes. Empty: sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// State kept by the detector thread from one pass to the next.
struct PollMemory {
  std::optional<std::string> last_summary;
  bool permission_requested = false;
  bool permission_denied_logged = false;
  bool prompted = false;
};

class CameraPollLoop {
 public:
  explicit CameraPollLoop(DetectorHost host);

  // One pass of the loop; false when the detector must stop because no
  // notification thread could be made.
  bool run_pass();
  const PollMemory& memory() const { return memory_; }

 private:
  bool poll_authorized_and_prompt();
  bool prompt();

  DetectorHost host_;
  PollMemory memory_;
};

// Starts the detector thread and returns at once; the error is
// "failed to spawn thread".
std::expected<void, std::string> start(DetectorHost host);
// The detector thread's body: a pass every five seconds, for the life of the
// process.
void run_camera_poll_loop(DetectorHost host);

// Every camera once, sorted by name then unique id (bytewise).
std::vector<CameraDeviceState> camera_usage_snapshot(platform::camera::CameraSystem& cameras);
// Adds `device` and the devices linked to it or making it up, skipping any
// already seen.
void collect_camera_device_state(platform::camera::CameraSystem& cameras,
                                 const platform::camera::CameraDevice& device,
                                 std::set<std::string, std::less<>>& seen,
                                 std::vector<CameraDeviceState>& list);

// Shows, un-minimises and focuses the main window, ignoring each step's
// failure; nothing when there is no main window.
void focus_main_window(const DetectorHost& host);
// A notification thread's body: suggests recording and acts on the reaction.
void run_meeting_notification(const DetectorHost& host);

// The "get_camera_debug_snapshot" command.
std::string get_camera_debug_snapshot(platform::camera::CameraSystem& cameras);

}  // namespace norvane::host::call_detector
