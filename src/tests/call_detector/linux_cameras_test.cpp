/*
 * Runs the detector on the Video4Linux camera backend over a temporary device tree: a sysfs entry
 * naming one device and an empty dev node. A NodeHolder keeps the node open for two passes, during
 * which the backend reports it running, so the detector prompts once and logs a snapshot line each
 * time the state changes. Spawn and emit only count calls, so no notification is shown.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fstream>

#include "platform/camera/linux_camera.h"
#include "platform/camera/testing/node_holder.h"
#include "platform/notify/testing/fake_notifier.h"
#include "platform/testing/temp_folder.h"
#include "src/call_detector/call_detector.h"

namespace norvane::host::call_detector {
namespace {

namespace fs = std::filesystem;

// The detector on the real Video4Linux backend, over a temporary device tree
// whose node a child process opens and closes like a video-call application.
TEST(DetectorOnLinuxCameras, PromptsWhenAnotherProcessOpensTheCamera) {
  const norvane::testing::TempFolder folder("norvane-detector");
  ASSERT_TRUE(folder.ok());
  const fs::path& root = folder.path();
  const fs::path sys = root / "sys/class/video4linux/video0";
  fs::create_directories(sys);
  fs::create_directories(root / "dev");
  std::ofstream(sys / "name") << "Acme Webcam\n";
  std::ofstream(root / "dev/video0");

  DetectorHost host;
  // The sys, dev and udev paths point into the temporary folder; /proc is the system's own.
  host.cameras = platform::camera::make_linux_camera_system(
      {root / "sys", root / "dev", "/proc", root / "udev"});
  host.notifier = std::make_shared<platform::notify::testing::FakeNotifier>();
  host.recording_status = [] { return RecordingStatus::NONE; };
  std::vector<std::string> lines;
  std::vector<std::string> events;
  host.log = [&](std::string_view line) { lines.emplace_back(line); };
  host.emit = [&](std::string_view event,
                  const nlohmann::json&) -> std::expected<void, std::string> {
    events.emplace_back(event);
    return {};
  };
  int notifications = 0;
  // Counts prompts without running the notification task.
  host.spawn = [&](std::function<void()>) { return ++notifications, true; };

  const std::string device = "Acme Webcam [virtual_camera] cmio_running=";
  CameraPollLoop loop(host);
  loop.run_pass();
  {
    // While the holder lives, the node is open: the first held pass prompts and the second adds
    // nothing; leaving the block closes it, and the last pass logs the idle snapshot again.
    platform::camera::testing::NodeHolder holder(root / "dev/video0");
    ASSERT_TRUE(holder.holding());
    loop.run_pass();
    loop.run_pass();
  }
  loop.run_pass();

  EXPECT_THAT(lines,
              ::testing::ElementsAre(
                  "Norvane: camera state snapshot: " + device + "false in_use=false",
                  "Norvane: camera state snapshot: " + device + "true in_use=true",
                  "Norvane: meeting detected from camera usage, prompting the user to record.",
                  "Norvane: camera state snapshot: " + device + "false in_use=false"));
  EXPECT_THAT(events, ::testing::ElementsAre("meeting-recording-suggested"));
  EXPECT_EQ(notifications, 1);
  // After the node is closed, the debug text shows authorized permission and the idle device.
  EXPECT_EQ(get_camera_debug_snapshot(*host.cameras),
            "camera_permission=authorized; " + device + "false in_use=false");
}

}  // namespace
}  // namespace norvane::host::call_detector
