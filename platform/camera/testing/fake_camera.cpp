/*
 * Holds a scripted camera state behind one mutex. Setters fill in devices, running states, id
 * lists and preferred ids, and the CameraSystem queries answer with copies of that state. Lists
 * and preferred cameras are kept as ids and resolved through the device map at each query, so an
 * id whose device was never added is left out. Access requests are queued instead of answered,
 * until the test calls answer_access_requests.
 */
#include "platform/camera/testing/fake_camera.h"

namespace norvane::platform::camera::testing {

void FakeCameraSystem::set_video_media_type_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void FakeCameraSystem::set_authorization_status(AuthorizationStatus status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void FakeCameraSystem::add_device(CameraDevice device, RunningState running) {
  std::lock_guard lock(mutex_);
  // Adding an id a second time replaces both its running state and its device.
  running_[device.unique_id] = running;
  // The id is copied first because the move on the next line leaves device.unique_id unspecified.
  const std::string id = device.unique_id;
  devices_[id] = std::move(device);
}

void FakeCameraSystem::set_running(std::string_view unique_id, RunningState running) {
  std::lock_guard lock(mutex_);
  running_[std::string(unique_id)] = running;
}

void FakeCameraSystem::set_discovery_ids(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  discovery_ids_ = std::move(ids);
}

void FakeCameraSystem::set_video_device_ids(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  video_ids_ = std::move(ids);
}

void FakeCameraSystem::set_system_preferred_id(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  system_preferred_ = std::move(id);
}

void FakeCameraSystem::set_user_preferred_id(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  user_preferred_ = std::move(id);
}

// Counts every request made, including those already answered.
int FakeCameraSystem::access_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeCameraSystem::answer_access_requests(bool granted) {
  std::vector<std::function<void(bool)>> pending;
  {
    std::lock_guard lock(mutex_);
    // The queue is swapped out under the lock and the completions run after the lock is released,
    // so a completion may call back into this system. Requests made meanwhile wait for the next
    // call.
    pending.swap(pending_);
  }
  for (auto& completion : pending) completion(granted);
}

bool FakeCameraSystem::video_media_type_available() {
  std::lock_guard lock(mutex_);
  return available_;
}

AuthorizationStatus FakeCameraSystem::authorization_status() {
  std::lock_guard lock(mutex_);
  return status_;
}

void FakeCameraSystem::request_access(std::function<void(bool granted)> completion) {
  std::lock_guard lock(mutex_);
  ++requests_;
  // The completion is only stored here; answer_access_requests is what calls it.
  pending_.push_back(std::move(completion));
}

std::vector<CameraDevice> FakeCameraSystem::discovery_session_devices() {
  std::lock_guard lock(mutex_);
  return lookup(discovery_ids_);
}

std::optional<CameraDevice> FakeCameraSystem::system_preferred_camera() {
  std::lock_guard lock(mutex_);
  return lookup(system_preferred_);
}

std::optional<CameraDevice> FakeCameraSystem::user_preferred_camera() {
  std::lock_guard lock(mutex_);
  return lookup(user_preferred_);
}

std::vector<CameraDevice> FakeCameraSystem::video_devices() {
  std::lock_guard lock(mutex_);
  return lookup(video_ids_);
}

std::optional<CameraDevice> FakeCameraSystem::device_with_unique_id(std::string_view unique_id) {
  std::lock_guard lock(mutex_);
  const auto it = devices_.find(unique_id);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

RunningState FakeCameraSystem::running_somewhere(std::string_view unique_id) {
  std::lock_guard lock(mutex_);
  const auto it = running_.find(unique_id);
  // Ids never given a state answer unavailable.
  return it == running_.end() ? RunningState::unavailable : it->second;
}

// Keeps the order of ids; unknown ids are skipped, and repeated ids appear once per occurrence.
std::vector<CameraDevice> FakeCameraSystem::lookup(const std::vector<std::string>& ids) const {
  std::vector<CameraDevice> out;
  for (const auto& id : ids) {
    if (const auto it = devices_.find(id); it != devices_.end()) out.push_back(it->second);
  }
  return out;
}

std::optional<CameraDevice> FakeCameraSystem::lookup(const std::optional<std::string>& id) const {
  // An empty id, or an id with no device, gives nullopt.
  if (!id) return std::nullopt;
  const auto it = devices_.find(*id);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

}  // namespace norvane::platform::camera::testing
