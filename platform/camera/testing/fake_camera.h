#pragma once

#include <map>
#include <mutex>

#include "platform/camera/camera.h"

namespace norvane::platform::camera::testing {

// Scriptable cameras. Devices are registered once and then listed by id in each
// candidate source; running states default to unavailable. Access requests are
// recorded and answered only when the test says so.
class FakeCameraSystem final : public CameraSystem {
 public:
  void set_video_media_type_available(bool available);
  void set_authorization_status(AuthorizationStatus status);
  void add_device(CameraDevice device, RunningState running = RunningState::not_running);
  void set_running(std::string_view unique_id, RunningState running);
  void set_discovery_ids(std::vector<std::string> ids);
  void set_video_device_ids(std::vector<std::string> ids);
  void set_system_preferred_id(std::optional<std::string> id);
  void set_user_preferred_id(std::optional<std::string> id);

  int access_requests() const;
  // Answers every pending request, on the calling thread.
  void answer_access_requests(bool granted);

  bool video_media_type_available() override;
  AuthorizationStatus authorization_status() override;
  void request_access(std::function<void(bool granted)> completion) override;
  std::vector<CameraDevice> discovery_session_devices() override;
  std::optional<CameraDevice> system_preferred_camera() override;
  std::optional<CameraDevice> user_preferred_camera() override;
  std::vector<CameraDevice> video_devices() override;
  std::optional<CameraDevice> device_with_unique_id(std::string_view unique_id) override;
  RunningState running_somewhere(std::string_view unique_id) override;

 private:
  std::vector<CameraDevice> lookup(const std::vector<std::string>& ids) const;
  std::optional<CameraDevice> lookup(const std::optional<std::string>& id) const;

  mutable std::mutex mutex_;
  bool available_ = true;
  AuthorizationStatus status_ = AuthorizationStatus::authorized;
  std::map<std::string, CameraDevice, std::less<>> devices_;
  std::map<std::string, RunningState, std::less<>> running_;
  std::vector<std::string> discovery_ids_;
  std::vector<std::string> video_ids_;
  std::optional<std::string> system_preferred_;
  std::optional<std::string> user_preferred_;
  int requests_ = 0;
  std::vector<std::function<void(bool)>> pending_;
};

}  // namespace norvane::platform::camera::testing
