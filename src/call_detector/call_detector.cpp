/*
 * Polls the cameras on a detached thread and, when a camera is running while nothing is being
 * recorded, spawns a second thread. That thread shows a notification and, on a click, brings the
 * main window forward and emits the record route as a deep link. start launches
 * run_camera_poll_loop, which calls CameraPollLoop::run_pass every kPollPeriod. Each pass checks
 * camera permission and, once authorised, builds a sorted, de-duplicated snapshot through
 * camera_usage_snapshot and collect_camera_device_state. PollMemory carries the once-only
 * permission flags, the last logged summary and the prompted flag from pass to pass, and every
 * outside effect goes through DetectorHost.
 */
#include "src/call_detector/call_detector.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace norvane::host::call_detector {
namespace {

namespace camera = platform::camera;

// With host.log set, the line is passed there unchanged and no newline is added.
void write_line(const DetectorHost& host, std::string_view line) {
  if (host.log) {
    host.log(line);
    return;
  }
  // One write per line so that lines from several threads do not interleave.
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

void emit(const DetectorHost& host, std::string_view event, const nlohmann::json& payload) {
  if (host.emit) (void)host.emit(event, payload);  // a failed emission is ignored
}

// std::thread's constructor throws std::system_error when no thread can be started. That case is
// reported as false, which lets the poll loop stop.
bool spawn(const DetectorHost& host, std::function<void()> task) {
  if (host.spawn) return host.spawn(std::move(task));
  try {
    std::thread(std::move(task)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string_view running_word(camera::RunningState state) {
  switch (state) {
    case camera::RunningState::running:
      return "true";
    case camera::RunningState::not_running:
      return "false";
    case camera::RunningState::unavailable:
      return "unavailable";
  }
  // Reached only for a value outside the enumerators.
  return "unavailable";
}

}  // namespace

// For example "Cam [external] cmio_running=true in_use=true". in_use is true only for the running
// state, so an unavailable state prints in_use=false.
std::string device_line(const CameraDeviceState& device) {
  std::string line = device.name;
  line += " [";
  line += device.device_type;
  line += "] cmio_running=";
  line += running_word(device.running_state);
  line += " in_use=";
  line += device.in_use() ? "true" : "false";
  return line;
}

std::string device_summary(std::span<const CameraDeviceState> devices) {
  if (devices.empty()) return "no video devices discovered";
  std::string summary;
  for (const auto& device : devices) {
    if (!summary.empty()) summary += ", ";
    summary += device_line(device);
  }
  return summary;
}

std::string_view permission_word(camera::CameraSystem& cameras) {
  // A missing video media type is reported as denied, the same way run_pass treats it.
  if (!cameras.video_media_type_available()) return "denied_or_restricted";
  switch (cameras.authorization_status()) {
    case camera::AuthorizationStatus::authorized:
      return "authorized";
    case camera::AuthorizationStatus::not_determined:
      return "not_determined";
    case camera::AuthorizationStatus::denied:
    case camera::AuthorizationStatus::restricted:
      return "denied_or_restricted";
  }
  return "denied_or_restricted";
}

void collect_camera_device_state(camera::CameraSystem& cameras, const camera::CameraDevice& device,
                                 std::set<std::string, std::less<>>& seen,
                                 std::vector<CameraDeviceState>& list) {
  // The seen set stops both repeats among the candidates and cycles through linked or constituent
  // ids, so the recursion ends. A device already seen keeps its first entry.
  if (!seen.insert(device.unique_id).second) return;
  list.push_back(CameraDeviceState{device.unique_id, device.localized_name, device.device_type,
                                   cameras.running_somewhere(device.unique_id)});
  for (const auto& id : device.linked_device_ids) {
    const auto linked = cameras.device_with_unique_id(id);
    // Linked devices are followed only when they carry video, while constituent devices below are
    // followed whatever their media type. Ids that resolve to no device are skipped.
    if (linked && linked->has_video_media_type) {
      collect_camera_device_state(cameras, *linked, seen, list);
    }
  }
  for (const auto& id : device.constituent_device_ids) {
    if (const auto part = cameras.device_with_unique_id(id)) {
      collect_camera_device_state(cameras, *part, seen, list);
    }
  }
}

std::vector<CameraDeviceState> camera_usage_snapshot(camera::CameraSystem& cameras) {
  std::vector<CameraDeviceState> list;
  if (!cameras.video_media_type_available()) return list;

  // Candidate order decides which copy of a repeated unique id is recorded: discovery session
  // first, then system-preferred, then user-preferred, then the plain video device list.
  std::vector<camera::CameraDevice> candidates = cameras.discovery_session_devices();
  if (auto preferred = cameras.system_preferred_camera())
    candidates.push_back(std::move(*preferred));
  if (auto preferred = cameras.user_preferred_camera()) candidates.push_back(std::move(*preferred));
  for (auto& device : cameras.video_devices()) candidates.push_back(std::move(device));

  std::set<std::string, std::less<>> seen;
  for (const auto& device : candidates) collect_camera_device_state(cameras, device, seen, list);

  // std::string compares as unsigned bytes.
  std::sort(list.begin(), list.end(), [](const CameraDeviceState& a, const CameraDeviceState& b) {
    // Ties on name are broken by unique id, so the order, and with it the summary, stays the same
    // from pass to pass for the same devices.
    if (a.name != b.name) return a.name < b.name;
    return a.unique_id < b.unique_id;
  });
  return list;
}

CameraPollLoop::CameraPollLoop(DetectorHost host) : host_(std::move(host)) {}

bool CameraPollLoop::run_pass() {
  camera::CameraSystem& cameras = *host_.cameras;
  const bool media_available = cameras.video_media_type_available();
  // With no video media type the authorisation status is not read, and the pass takes the denied
  // branch.
  const auto status =
      media_available ? cameras.authorization_status() : camera::AuthorizationStatus::denied;
  switch (status) {
    case camera::AuthorizationStatus::authorized:
      return poll_authorized_and_prompt();
    case camera::AuthorizationStatus::not_determined:
      // Access is requested at most once per loop. While the status stays not_determined, later
      // passes only return true.
      if (!memory_.permission_requested) {
        // The answer is not awaited: a later pass reads the new status.
        const DetectorHost host = host_;
        // The callback holds its own copy of the host rather than referring to this loop's member.
        cameras.request_access([host](bool granted) {
          write_line(host, std::string("Norvane: camera permission callback received, granted=") +
                               (granted ? "true" : "false") + ".");
        });
        write_line(host_, "Norvane: requested camera permission for meeting detection.");
        memory_.permission_requested = true;
      }
      return true;
    case camera::AuthorizationStatus::denied:
    case camera::AuthorizationStatus::restricted:
      if (!memory_.permission_denied_logged) {
        write_line(host_,
                   "Norvane: camera permission is denied or restricted, meeting detection is "
                   "disabled.");
        memory_.permission_denied_logged = true;
      }
      return true;
  }
  return true;
}

bool CameraPollLoop::poll_authorized_and_prompt() {
  const auto snapshot = camera_usage_snapshot(*host_.cameras);
  std::string summary = device_summary(snapshot);
  // last_summary starts empty, so the first authorised pass always logs. Later passes log only
  // when the summary text changes.
  if (summary != memory_.last_summary) {
    write_line(host_, "Norvane: camera state snapshot: " + summary);
    memory_.last_summary = std::move(summary);
  }

  const bool in_use = std::any_of(snapshot.begin(), snapshot.end(),
                                  [](const CameraDeviceState& d) { return d.in_use(); });
  // A pass with no camera in use clears prompted, so the next in-use period prompts again.
  // Example: in use at passes 1 and 2, idle at 3, in use at 4 prompts at passes 1 and 4 only.
  if (!in_use) {
    memory_.prompted = false;
    return true;
  }
  // An error reading the status does not prevent a prompt.
  std::optional<RecordingStatus> recording;
  if (host_.recording_status) {
    if (auto read = host_.recording_status()) recording = *read;
  }
  // A missing status function or a failed read leaves recording empty, which never equals
  // RECORDING. While recording, prompted is not set, so a camera still in use after recording ends
  // prompts on a later pass.
  if (recording == RecordingStatus::RECORDING || memory_.prompted) return true;
  // Only a failed spawn returns false, and that ends run_camera_poll_loop.
  if (!prompt()) return false;
  memory_.prompted = true;
  return true;
}

bool CameraPollLoop::prompt() {
  // The task gets its own copy of the host because the detached thread may outlive this loop.
  const DetectorHost host = host_;
  if (!spawn(host_, [host] { run_meeting_notification(host); })) return false;
  // The event is emitted, with a null JSON payload, only once the notification thread exists.
  emit(host_, kMeetingSuggestedEvent, nullptr);
  write_line(host_, "Norvane: meeting detected from camera usage, prompting the user to record.");
  return true;
}

void run_camera_poll_loop(DetectorHost host) {
  CameraPollLoop loop(host);
  // run_pass returns false only when prompt cannot spawn, so otherwise this loop runs for the life
  // of the process.
  while (loop.run_pass()) {
    if (host.sleep) {
      host.sleep(kPollPeriod);
    } else {
      std::this_thread::sleep_for(kPollPeriod);
    }
  }
  // No notification thread could be made: detection stays off until restart.
  write_line(host, "Norvane: call detector stopped: failed to spawn thread");
}

std::expected<void, std::string> start(DetectorHost host) {
  try {
    std::thread([host = std::move(host)] { run_camera_poll_loop(host); }).detach();
  } catch (const std::system_error&) {
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return {};
}

void focus_main_window(const DetectorHost& host) {
  if (!host.main_window) return;
  const auto window = host.main_window();
  // Each step's result is discarded, so a failed show still goes on to unminimize and set_focus.
  if (!window) return;
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

void run_meeting_notification(const DetectorHost& host) {
  if (!host.notifier) return;
  (void)host.notifier->set_application(kBundleIdentifier);
  const auto reaction = host.notifier->send_and_wait(
      {std::string(kNotificationTitle), std::string(kNotificationMessage)});
  // A failed send is only logged. The poll loop has already set prompted, so it does not prompt
  // again during this in-use period.
  if (!reaction) {
    write_line(host, "Norvane: failed to show clickable meeting notification: " + reaction.error());
    return;
  }
  // On a click the window is focused before the deep link is emitted. A none reaction is silent,
  // and a close or an action is only logged.
  switch (reaction->kind) {
    case platform::notify::Reaction::Kind::clicked:
      focus_main_window(host);
      emit(host, kDeepLinkEvent, std::string(kRecordRoute));
      write_line(host,
                 "Norvane: redirected to /new?tab=record after the user clicked the meeting "
                 "notification.");
      return;
    case platform::notify::Reaction::Kind::none:
      return;
    case platform::notify::Reaction::Kind::closed:
    case platform::notify::Reaction::Kind::action:
      write_line(
          host, "Norvane: meeting notification dismissed with response: " + reaction->debug_form());
      return;
  }
}

// For example "camera_permission=authorized; no video devices discovered" when no camera is found.
std::string get_camera_debug_snapshot(camera::CameraSystem& cameras) {
  std::string answer = "camera_permission=";
  answer += permission_word(cameras);
  answer += "; ";
  answer += device_summary(camera_usage_snapshot(cameras));
  return answer;
}

}  // namespace norvane::host::call_detector
