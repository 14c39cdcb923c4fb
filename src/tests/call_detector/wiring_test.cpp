/*
 * Tests the glue between the call detector and a headless webview app: a bridge command that
 * returns the camera debug snapshot, reading the recording status from a managed RecorderState,
 * and a DetectorHost built from the app handle whose window steps and events go through the app.
 * headless() builds each app, with a managed recorder only when one is given, plus an optional
 * command table.
 */
#include "src/call_detector/wiring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/camera/testing/fake_camera.h"
#include "platform/notify/testing/fake_notifier.h"
#include "platform/webview/app.h"
#include "platform/webview/app_core.h"

namespace norvane::host::call_detector {
namespace {

using platform::camera::CameraDevice;
using platform::camera::RunningState;
using platform::camera::testing::FakeCameraSystem;
using platform::notify::Reaction;
using platform::notify::testing::FakeNotifier;

// A null recorder builds an app with no managed RecorderState, the case in which recorder_status
// must fail.
webview::HeadlessApp headless(std::shared_ptr<RecorderState> recorder,
                              webview::CommandTable commands = {}) {
  webview::Builder builder;
  if (recorder) builder.manage(std::move(recorder));
  builder.commands(std::move(commands));
  auto app = builder.build_headless();
  EXPECT_TRUE(app.has_value());
  return std::move(*app);
}

TEST(Wiring, DebugSnapshotThroughTheBridge) {
  auto cameras = std::make_shared<FakeCameraSystem>();
  cameras->add_device({"usb-cam", "Webcam", "external_camera", true, {}, {}},
                      RunningState::running);
  cameras->set_video_device_ids({"usb-cam"});
  webview::CommandTable table;
  add_call_detector_commands(table, cameras);
  auto app = headless(std::make_shared<RecorderState>(), std::move(table));

  // The command takes an empty object and answers with the same text get_camera_debug_snapshot
  // builds.
  const auto answer = app.invoke("get_camera_debug_snapshot", nlohmann::json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer,
            "camera_permission=authorized; Webcam [external_camera] cmio_running=true in_use=true");
}

// recorder_status reads the managed state under its lock: NONE by default, PAUSED once written,
// the lock's error text once poisoned, and an error when no RecorderState is managed.
TEST(Wiring, RecorderStatusFromTheManagedState) {
  auto recorder = std::make_shared<RecorderState>();
  auto app = headless(recorder);
  EXPECT_EQ(recorder_status(app.handle()), RecordingStatus::NONE);
  {
    auto guard = recorder->lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->status = RecordingStatus::PAUSED;
  }
  EXPECT_EQ(recorder_status(app.handle()), RecordingStatus::PAUSED);
  {
    auto guard = recorder->lock();
    ASSERT_TRUE(guard.has_value());
    guard->poison();
  }
  EXPECT_EQ(recorder_status(app.handle()).error(), "poisoned lock: another task failed inside");

  auto bare = headless(nullptr);
  EXPECT_FALSE(recorder_status(bare.handle()).has_value());
}

TEST(Wiring, ClickFocusesTheWindowAndNavigates) {
  auto app = headless(std::make_shared<RecorderState>());
  std::vector<std::string> window_steps;
  // Stub window operations on the app core record the window steps, so the test can see their
  // order.
  for (const char* op : {"window.show", "window.unminimize", "window.set_focus"}) {
    app.handle().core().operations.add(op, [&window_steps, op](const webview::Invocation&) {
      window_steps.emplace_back(op);
      return webview::CommandResult(nlohmann::json());
    });
  }
  auto notifier = std::make_shared<FakeNotifier>();
  notifier->script(Reaction{Reaction::Kind::clicked, {}});
  // detector_host sends window steps and events through the app handle; log is then replaced so
  // the test can capture the lines.
  DetectorHost host = detector_host(app.handle(), std::make_shared<FakeCameraSystem>(), notifier);
  std::vector<std::string> lines;
  host.log = [&](std::string_view line) { lines.emplace_back(line); };

  run_meeting_notification(host);
  EXPECT_THAT(window_steps,
              ::testing::ElementsAre("window.show", "window.unminimize", "window.set_focus"));
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "deep-link-received");
  EXPECT_EQ(events[0].payload, "/new?tab=record");
  EXPECT_THAT(lines, ::testing::ElementsAre("Norvane: redirected to /new?tab=record after the "
                                            "user clicked the meeting notification."));

  window_steps.clear();
  // focus_main_window also accepts the handle directly and runs the same three steps.
  focus_main_window(app.handle());
  EXPECT_THAT(window_steps,
              ::testing::ElementsAre("window.show", "window.unminimize", "window.set_focus"));
}

// A prompting pass emits through the handle: the app records one suggestion event with a null
// payload, and the spawned notification is only counted.
TEST(Wiring, PromptEmitsThroughTheHandle) {
  auto app = headless(std::make_shared<RecorderState>());
  auto cameras = std::make_shared<FakeCameraSystem>();
  cameras->add_device({"usb-cam", "Webcam", "external_camera", true, {}, {}},
                      RunningState::running);
  cameras->set_video_device_ids({"usb-cam"});
  DetectorHost host = detector_host(app.handle(), cameras, std::make_shared<FakeNotifier>());
  host.log = [](std::string_view) {};
  int spawned = 0;
  host.spawn = [&](std::function<void()>) { return ++spawned, true; };
  CameraPollLoop loop(host);
  loop.run_pass();
  EXPECT_EQ(spawned, 1);
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "meeting-recording-suggested");
  EXPECT_TRUE(events[0].payload.is_null());
}

}  // namespace
}  // namespace norvane::host::call_detector
