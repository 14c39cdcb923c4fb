#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::platform::camera {

// Whether this user may use the cameras at all.
enum class AuthorizationStatus { not_determined, authorized, denied, restricted };

// Whether a camera is in use by some process; unavailable when that cannot be
// determined for the device.
enum class RunningState { not_running, running, unavailable };

struct CameraDevice {
  std::string unique_id;       // stable across polls and restarts
  std::string localized_name;  // as the system names the device
  std::string device_type;     // the backend's device-type string, reported as is
  bool has_video_media_type = true;
  // Other devices of the same hardware (for instance a metadata node beside
  // the capture node), by unique id.
  std::vector<std::string> linked_device_ids;
  // Devices this one is made of, when it is a composite device, by unique id.
  std::vector<std::string> constituent_device_ids;
};

// Read-only view of the machine's cameras. Implementations never open a camera
// for capture; every call may be made from any thread.
class CameraSystem {
 public:
  virtual ~CameraSystem() = default;

  // False when the system has no video capture support at all.
  virtual bool video_media_type_available() = 0;
  virtual AuthorizationStatus authorization_status() = 0;
  // Asks once for access. The answer is delivered later, on a thread of the
  // implementation's choosing; the caller does not wait for it.
  virtual void request_access(std::function<void(bool granted)> completion) = 0;

  // The devices of the standard camera classes (built-in and external cameras).
  virtual std::vector<CameraDevice> discovery_session_devices() = 0;
  virtual std::optional<CameraDevice> system_preferred_camera() = 0;
  virtual std::optional<CameraDevice> user_preferred_camera() = 0;
  // Every device carrying video, whatever its class.
  virtual std::vector<CameraDevice> video_devices() = 0;
  virtual std::optional<CameraDevice> device_with_unique_id(std::string_view unique_id) = 0;

  // Whether any process currently uses the device.
  virtual RunningState running_somewhere(std::string_view unique_id) = 0;
};

// The machine's cameras.
std::shared_ptr<CameraSystem> make_system_camera_system();

}  // namespace norvane::platform::camera
