/*
 * Tests the camera-based call detector against fake camera and notifier systems: device text, the
 * usage snapshot that gathers candidate devices, the poll loop's prompt decisions, permission
 * handling, the notification's reactions and window focusing. A Harness builds a DetectorHost
 * whose callbacks record log lines, emitted events, spawned tasks and window calls, so each test
 * drives CameraPollLoop::run_pass by hand and then inspects what was recorded. Spawned
 * notification tasks are stored instead of run unless a test asks for real threads, so each prompt
 * shows up as one stored task. Tests with real threads wait on the harness condition variable for
 * a log line before reading shared state.
 */
#include "src/call_detector/call_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/camera/testing/fake_camera.h"
#include "platform/notify/testing/fake_notifier.h"

namespace norvane::host::call_detector {
namespace {

using platform::camera::AuthorizationStatus;
using platform::camera::CameraDevice;
using platform::camera::RunningState;
using platform::camera::testing::FakeCameraSystem;
using platform::notify::Reaction;
using platform::notify::testing::FakeNotifier;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The exact line a prompting pass logs; the decision table finds prompts by searching for it.
constexpr std::string_view kPromptLine =
    "Norvane: meeting detected from camera usage, prompting the user to record.";

// Sets only id, name and type; the other device fields keep their defaults, and the type defaults
// to external_camera, which is what the expected snapshot lines print.
CameraDevice camera(std::string id, std::string name, std::string type = "external_camera") {
  CameraDevice device;
  device.unique_id = std::move(id);
  device.localized_name = std::move(name);
  device.device_type = std::move(type);
  return device;
}

// Window that appends each step's name to a shared list and, when fail is set, answers every step
// with an error, so tests can check that later steps still run.
class RecordingWindow final : public MainWindow {
 public:
  // calls is held by reference and must outlive the window; the harness passes its own
  // window_calls.
  explicit RecordingWindow(std::vector<std::string>& calls, bool fail)
      : calls_(calls), fail_(fail) {}
  std::expected<void, std::string> show() override { return step("show"); }
  std::expected<void, std::string> unminimize() override { return step("unminimize"); }
  std::expected<void, std::string> set_focus() override { return step("set_focus"); }

 private:
  std::expected<void, std::string> step(std::string name) {
    calls_.push_back(std::move(name));
    if (fail_) return std::unexpected(std::string("window gone"));
    return {};
  }
  std::vector<std::string>& calls_;
  bool fail_;
};

// Everything the detector reaches, recorded. Notification threads are not
// started: their tasks are kept so each test decides whether to run them.
struct Harness {
  std::shared_ptr<FakeCameraSystem> cameras = std::make_shared<FakeCameraSystem>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  // What recording_status returns; a test stores an unexpected value here to make reading the
  // status fail.
  std::expected<RecordingStatus, std::string> status = RecordingStatus::NONE;
  // When false, host() leaves recording_status unset, which is the no-recorder case.
  bool recorder_registered = true;
  // Makes spawn return false, which is what ends run_camera_poll_loop and the thread start
  // creates.
  bool spawn_fails = false;
  // When false, main_window returns null, so a click must still navigate without any window.
  bool has_window = true;
  bool window_fails = false;

  // Guards lines and events, which a notification thread may write when real threads are used;
  // changed wakes wait_for_line.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  // Tasks handed to spawn, kept unrun; its size equals the number of prompts made so far.
  std::vector<std::function<void()>> spawned;
  std::vector<std::string> window_calls;

  // Wires every DetectorHost callback to this harness; the lambdas capture this, so the harness
  // must outlive the host and any thread it starts. With real_threads, spawn keeps the
  // DetectorHost default, which the click test relies on to run the notification task.
  DetectorHost host(bool real_threads = false) {
    DetectorHost h;
    h.cameras = cameras;
    h.notifier = notifier;
    if (recorder_registered) h.recording_status = [this] { return status; };
    h.emit = [this](std::string_view event,
                    const nlohmann::json& payload) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      events.emplace_back(std::string(event), payload);
      return std::unexpected(std::string("no listener"));  // must be ignored
    };
    // Each call makes a new window, but all of them record into the same window_calls list.
    h.main_window = [this]() -> std::shared_ptr<MainWindow> {
      if (!has_window) return nullptr;
      return std::make_shared<RecordingWindow>(window_calls, window_fails);
    };
    h.log = [this](std::string_view line) {
      // Notified under the lock: a waiting test may end as soon as it sees the line.
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
      changed.notify_all();
    };
    if (!real_threads) {
      // Stores the task instead of running it, so a prompting pass leaves exactly one entry and
      // the notification runs only if a test calls it.
      h.spawn = [this](std::function<void()> task) {
        if (spawn_fails) return false;
        spawned.push_back(std::move(task));
        return true;
      };
    }
    return h;
  }

  // Waits up to five seconds for an exact line and returns false on timeout, so a missing line
  // fails the test instead of hanging it.
  bool wait_for_line(std::string_view line) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }

  // One camera, cam-1 named FaceCam, both discovered and listed as a video device, so it must
  // appear once in each snapshot.
  void single_camera(RunningState running) {
    cameras->add_device(camera("cam-1", "FaceCam"), running);
    cameras->set_discovery_ids({"cam-1"});
    cameras->set_video_device_ids({"cam-1"});
  }
};

// Running prints cmio_running=true and in_use=true; not_running and unavailable both give
// in_use=false, and unavailable prints its own word. A summary joins lines with a comma and a
// space, and an empty list gives a fixed phrase.
TEST(DeviceText, LinesAndSummary) {
  const CameraDeviceState on{"id-a", "Cam A", "external_camera", RunningState::running};
  const CameraDeviceState off{"id-b", "Cam B", "builtin_camera", RunningState::not_running};
  const CameraDeviceState unknown{"id-c", "Cam C", "virtual_camera", RunningState::unavailable};
  EXPECT_EQ(device_line(on), "Cam A [external_camera] cmio_running=true in_use=true");
  EXPECT_EQ(device_line(off), "Cam B [builtin_camera] cmio_running=false in_use=false");
  EXPECT_EQ(device_line(unknown), "Cam C [virtual_camera] cmio_running=unavailable in_use=false");
  const std::vector<CameraDeviceState> both{on, unknown};
  EXPECT_EQ(device_summary(both),
            "Cam A [external_camera] cmio_running=true in_use=true, "
            "Cam C [virtual_camera] cmio_running=unavailable in_use=false");
  EXPECT_EQ(device_summary({}), "no video devices discovered");
}

// Candidates come from discovery, the system and user preferred ids and the video device list;
// b-id and z-id are listed twice but appear once. Order is by name, then id, comparing bytes: the
// two Zoom devices give a-id before b-id, and the name whose first byte lies above ASCII comes
// last.
TEST(Snapshot, EveryCandidateSourceOnceSortedBytewise) {
  FakeCameraSystem cameras;
  cameras.add_device(camera("z-id", "\xC3\x89l\xC3\xA9gante"));  // "Élégante" sorts after ASCII
  cameras.add_device(camera("b-id", "Zoom"));
  cameras.add_device(camera("a-id", "Zoom"));
  cameras.add_device(camera("pref", "Preferred"));
  cameras.add_device(camera("user", "User pick"));
  cameras.set_discovery_ids({"z-id", "b-id"});
  cameras.set_system_preferred_id("pref");
  cameras.set_user_preferred_id("user");
  cameras.set_video_device_ids({"b-id", "a-id", "pref", "z-id"});

  std::vector<std::string> order;
  for (const auto& device : camera_usage_snapshot(cameras)) {
    order.push_back(device.name + "/" + device.unique_id);
  }
  EXPECT_THAT(order, ElementsAre("Preferred/pref", "User pick/user", "Zoom/a-id", "Zoom/b-id",
                                 "\xC3\x89l\xC3\xA9gante/z-id"));
}

// Linked devices count only when they exist and have the video media type, so meta and missing are
// dropped; constituents are followed too. twin links back to main, which is still visited once,
// giving main, part, twin in name order.
TEST(Snapshot, FollowsLinkedVideoAndConstituentDevicesOnce) {
  FakeCameraSystem cameras;
  auto main = camera("main", "Main");
  main.linked_device_ids = {"meta", "twin", "missing"};
  main.constituent_device_ids = {"part"};
  auto meta = camera("meta", "Metadata");
  meta.has_video_media_type = false;
  auto twin = camera("twin", "Twin");
  twin.linked_device_ids = {"main"};  // a cycle must not loop
  cameras.add_device(main);
  cameras.add_device(meta);
  cameras.add_device(twin, RunningState::running);
  cameras.add_device(camera("part", "Part"));
  cameras.set_discovery_ids({"main"});
  cameras.set_video_device_ids({"twin", "main"});

  std::vector<std::string> ids;
  for (const auto& device : camera_usage_snapshot(cameras)) ids.push_back(device.unique_id);
  EXPECT_THAT(ids, ElementsAre("main", "part", "twin"));
}

// Without the video media type the snapshot is empty even though a running camera is listed.
TEST(Snapshot, EmptyWithoutVideoMediaType) {
  FakeCameraSystem cameras;
  cameras.add_device(camera("cam", "Cam"), RunningState::running);
  cameras.set_video_device_ids({"cam"});
  cameras.set_video_media_type_available(false);
  EXPECT_THAT(camera_usage_snapshot(cameras), IsEmpty());
}

// Each pass returns true with no devices; the empty summary is logged once because the line is
// only written when the summary changes.
TEST(PollLoop, NoCameraLogsOnceAndNeverPrompts) {
  Harness h;
  CameraPollLoop loop(h.host());
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(loop.run_pass());
  EXPECT_THAT(h.lines, ElementsAre("Norvane: camera state snapshot: no video devices discovered"));
  EXPECT_THAT(h.events, IsEmpty());
  EXPECT_THAT(h.spawned, IsEmpty());
}

// The first two passes give the same summary and log one line; the change to unavailable logs a
// second.
TEST(PollLoop, SnapshotLineOnlyWhenTheSummaryChanges) {
  Harness h;
  h.single_camera(RunningState::not_running);
  CameraPollLoop loop(h.host());
  loop.run_pass();
  loop.run_pass();
  h.cameras->set_running("cam-1", RunningState::unavailable);
  loop.run_pass();
  EXPECT_THAT(h.lines, ElementsAre("Norvane: camera state snapshot: FaceCam [external_camera] "
                                   "cmio_running=false in_use=false",
                                   "Norvane: camera state snapshot: FaceCam [external_camera] "
                                   "cmio_running=unavailable in_use=false"));
}

// One pass of a decision-table scenario: the camera's state and the recorder's
// status at that pass, and whether the pass must prompt.
struct Step {
  RunningState camera;
  std::optional<RecordingStatus> status;  // nullopt: reading the status fails
  // Whether this pass itself must prompt; the test keeps a running count to compare with the
  // stored tasks.
  bool prompts;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  // False runs the scenario with recording_status unset.
  bool recorder_registered = true;
};

constexpr auto on = RunningState::running;
constexpr auto off = RunningState::not_running;
constexpr auto unavailable = RunningState::unavailable;
constexpr auto none = RecordingStatus::NONE;
constexpr auto recording = RecordingStatus::RECORDING;
constexpr auto paused = RecordingStatus::PAUSED;

// Every scenario starts with the camera off and applies its steps in order on one loop. The rows
// show the rule: a running camera prompts when the status is not recording (paused, a failed read
// and no recorder all count as not recording), at most once until the camera is seen off; while
// recording the prompt waits; unavailable never prompts. In the second scenario, passes 1 and 2
// are on while recording, pass 3 is on while idle and prompts, and pass 4 does not repeat it.
TEST(PollLoop, DecisionTable) {
  const std::vector<Scenario> scenarios{
      {"on while idle prompts once, off then on prompts again",
       {{on, none, true},
        {on, none, false},
        {on, none, false},
        {off, none, false},
        {on, none, true}}},
      {"on while recording waits for the recording to stop",
       {{on, recording, false}, {on, recording, false}, {on, none, true}, {on, none, false}}},
      {"on while paused prompts", {{on, paused, true}, {on, paused, false}}},
      {"a prompt made before recording is not repeated after it",
       {{on, none, true}, {on, recording, false}, {on, none, false}}},
      {"camera off during recording resets the prompt",
       {{on, none, true}, {off, recording, false}, {on, recording, false}, {on, paused, true}}},
      {"status error still prompts", {{on, std::nullopt, true}, {on, std::nullopt, false}}},
      {"unavailable never prompts", {{unavailable, none, false}, {unavailable, paused, false}}},
      {"no recorder state registered still prompts", {{on, none, true}}, false},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    Harness h;
    h.recorder_registered = scenario.recorder_registered;
    h.single_camera(off);
    CameraPollLoop loop(h.host());
    std::size_t prompts = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE("pass " + std::to_string(i + 1));
      const Step& step = scenario.steps[i];
      h.cameras->set_running("cam-1", step.camera);
      if (step.status) {
        h.status = *step.status;
      } else {
        h.status = std::unexpected(std::string("poisoned lock: another task failed inside"));
      }
      // Lines and events are cleared each pass so its checks see only its own output; spawned is
      // not cleared, so its size is the running prompt count.
      h.lines.clear();
      h.events.clear();
      ASSERT_TRUE(loop.run_pass());
      if (step.prompts) ++prompts;
      EXPECT_EQ(h.spawned.size(), prompts);
      const bool prompted_line =
          std::find(h.lines.begin(), h.lines.end(), kPromptLine) != h.lines.end();
      EXPECT_EQ(prompted_line, step.prompts);
      if (step.prompts) {
        // A prompt emits one event with a null payload, even though the emit callback answers with
        // an error.
        ASSERT_EQ(h.events.size(), 1u);
        EXPECT_EQ(h.events[0].first, "meeting-recording-suggested");
        EXPECT_TRUE(h.events[0].second.is_null());
      } else {
        EXPECT_THAT(h.events, IsEmpty());
      }
    }
  }
}

// cam-1 is both discovered and system preferred, yet it appears once in the summary, and the
// prompt line follows it.
TEST(PollLoop, DeviceListedTwiceIsSummarisedOnce) {
  Harness h;
  h.single_camera(on);
  h.cameras->set_system_preferred_id("cam-1");
  CameraPollLoop loop(h.host());
  loop.run_pass();
  EXPECT_THAT(h.lines, ElementsAre("Norvane: camera state snapshot: FaceCam [external_camera] "
                                   "cmio_running=true in_use=true",
                                   kPromptLine));
  EXPECT_EQ(h.spawned.size(), 1u);
}

// With permission not determined, access is requested once over two passes and one line is logged;
// answer_access_requests then fires the callback, which logs the answer. No prompt is made while
// permission is undetermined.
TEST(PollLoop, PermissionRequestedOnceAndAnswerLogged) {
  Harness h;
  h.single_camera(on);
  h.cameras->set_authorization_status(AuthorizationStatus::not_determined);
  CameraPollLoop loop(h.host());
  loop.run_pass();
  loop.run_pass();
  EXPECT_EQ(h.cameras->access_requests(), 1);
  EXPECT_THAT(h.lines, ElementsAre("Norvane: requested camera permission for meeting detection."));

  h.cameras->answer_access_requests(false);
  EXPECT_EQ(h.lines.back(), "Norvane: camera permission callback received, granted=false.");
  EXPECT_THAT(h.spawned, IsEmpty());

  // Denied later: one line, and polling goes on until the user grants access.
  h.lines.clear();
  // Denied logs one line over three passes, yet each pass returns true, so a later grant prompts
  // without asking for access again.
  h.cameras->set_authorization_status(AuthorizationStatus::denied);
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(loop.run_pass());
  EXPECT_THAT(h.lines, ElementsAre("Norvane: camera permission is denied or restricted, meeting "
                                   "detection is disabled."));
  h.cameras->set_authorization_status(AuthorizationStatus::authorized);
  loop.run_pass();
  EXPECT_EQ(h.spawned.size(), 1u);
  EXPECT_EQ(h.cameras->access_requests(), 1);
}

TEST(PollLoop, GrantedAnswerIsLogged) {
  Harness h;
  h.cameras->set_authorization_status(AuthorizationStatus::not_determined);
  CameraPollLoop loop(h.host());
  loop.run_pass();
  h.cameras->answer_access_requests(true);
  EXPECT_THAT(h.lines, ElementsAre("Norvane: requested camera permission for meeting detection.",
                                   "Norvane: camera permission callback received, granted=true."));
}

// Restricted permission and a missing video media type both give the same single disabled line, no
// prompt and no access request.
TEST(PollLoop, RestrictedOrNoVideoDisablesDetectionWithOneLine) {
  for (const bool media : {true, false}) {
    Harness h;
    h.single_camera(on);
    if (media) {
      h.cameras->set_authorization_status(AuthorizationStatus::restricted);
    } else {
      h.cameras->set_video_media_type_available(false);
    }
    CameraPollLoop loop(h.host());
    loop.run_pass();
    loop.run_pass();
    EXPECT_THAT(h.lines, ElementsAre("Norvane: camera permission is denied or restricted, meeting "
                                     "detection is disabled."));
    EXPECT_THAT(h.spawned, IsEmpty());
    EXPECT_EQ(h.cameras->access_requests(), 0);
  }
}

// The sleep hook records each period: the off passes are followed by two five-second sleeps, the
// camera turns on during the second, and the next pass prompts. Spawn fails there, so the loop
// logs its stop line and returns, and no event is emitted.
TEST(PollLoop, SleepsFiveSecondsBetweenPassesAndStopsWhenNoThreadCanBeMade) {
  Harness h;
  h.single_camera(off);
  h.spawn_fails = true;
  DetectorHost host = h.host();
  std::vector<std::chrono::milliseconds> sleeps;
  host.sleep = [&](std::chrono::milliseconds period) {
    sleeps.push_back(period);
    if (sleeps.size() == 2) h.cameras->set_running("cam-1", on);
  };
  run_camera_poll_loop(host);
  EXPECT_THAT(sleeps, ElementsAre(std::chrono::seconds(5), std::chrono::seconds(5)));
  EXPECT_EQ(h.lines.back(), "Norvane: call detector stopped: failed to spawn thread");
  EXPECT_THAT(h.events, IsEmpty());
}

// start returns once the loop has its own thread; the fake spawn fails on the first prompt, which
// ends that thread, and the test waits for its stop line.
TEST(Start, RunsTheLoopOnItsOwnThread) {
  Harness h;
  h.single_camera(on);
  h.spawn_fails = true;  // ends the detector thread after its first pass
  ASSERT_TRUE(start(h.host()).has_value());
  EXPECT_TRUE(h.wait_for_line("Norvane: call detector stopped: failed to spawn thread"));
}

// With real threads the clicked reaction runs the notification task: it runs the window steps in
// order, emits the deep link and logs the redirect line. The lock is taken before reading events,
// which both threads wrote.
TEST(Notification, PromptStartsAThreadThatActsOnTheClick) {
  Harness h;
  h.single_camera(on);
  h.notifier->script(Reaction{Reaction::Kind::clicked, {}});
  CameraPollLoop loop(h.host(/*real_threads=*/true));
  loop.run_pass();
  ASSERT_TRUE(h.wait_for_line(
      "Norvane: redirected to /new?tab=record after the user clicked the meeting notification."));
  std::lock_guard lock(h.mutex);
  // The notification thread runs alongside the pass: the two events may come in either order.
  using Event = std::pair<std::string, nlohmann::json>;
  EXPECT_THAT(h.events,
              ::testing::UnorderedElementsAre(Event{"meeting-recording-suggested", nullptr},
                                              Event{"deep-link-received", "/new?tab=record"}));
  EXPECT_THAT(h.window_calls, ElementsAre("show", "unminimize", "set_focus"));
}

// Title and message are fixed, the failure to set the application id is not logged, and a none
// reaction neither logs nor emits.
TEST(Notification, SendsTheSuggestionFromTheBundle) {
  Harness h;
  h.notifier->fail_set_application("not allowed");  // ignored
  h.notifier->script(Reaction{Reaction::Kind::none, {}});
  run_meeting_notification(h.host());
  ASSERT_EQ(h.notifier->sent().size(), 1u);
  EXPECT_EQ(h.notifier->sent()[0].title, "Norvane");
  EXPECT_EQ(h.notifier->sent()[0].message,
            "Il semblerait que Norvane ait d\xC3\xA9tect\xC3\xA9 une r\xC3\xA9union. "
            "D\xC3\xA9marrer l\xE2\x80\x99"
            "enregistrement ?");
  EXPECT_THAT(h.notifier->applications(), ElementsAre("com.norvane.desktop"));
  EXPECT_THAT(h.lines, IsEmpty());  // no reaction: silent
  EXPECT_THAT(h.events, IsEmpty());
}

// Closed and action reactions log their kind and text, and a notifier error logs a failure line;
// none of them emits or touches the window.
TEST(Notification, ReactionsOtherThanAClick) {
  struct Case {
    std::expected<Reaction, std::string> answer;
    std::string line;
  };
  const std::vector<Case> cases{
      {Reaction{Reaction::Kind::closed, "dismissed by the user"},
       "Norvane: meeting notification dismissed with response: Closed(\"dismissed by the user\")"},
      {Reaction{Reaction::Kind::action, "later"},
       "Norvane: meeting notification dismissed with response: Action(\"later\")"},
      {std::unexpected(std::string("org.freedesktop.DBus.Error.ServiceUnknown")),
       "Norvane: failed to show clickable meeting notification: "
       "org.freedesktop.DBus.Error.ServiceUnknown"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.notifier->script(c.answer);
    run_meeting_notification(h.host());
    EXPECT_THAT(h.lines, ElementsAre(c.line));
    EXPECT_THAT(h.events, IsEmpty());
    EXPECT_THAT(h.window_calls, IsEmpty());
  }
}

// A failing window step does not stop the later ones; without a window, a click still emits the
// deep-link event.
TEST(FocusMainWindow, StepsInOrderFailuresIgnoredNothingWithoutWindow) {
  Harness h;
  h.window_fails = true;
  focus_main_window(h.host());
  EXPECT_THAT(h.window_calls, ElementsAre("show", "unminimize", "set_focus"));

  Harness missing;
  missing.has_window = false;
  missing.notifier->script(Reaction{Reaction::Kind::clicked, {}});
  run_meeting_notification(missing.host());
  EXPECT_THAT(missing.window_calls, IsEmpty());
  ASSERT_EQ(missing.events.size(), 1u);
  EXPECT_EQ(missing.events[0].first, "deep-link-received");
}

// The debug text is a permission word, a semicolon and the summary in name order. Reading it while
// permission is not determined requests no access, and denied gives denied_or_restricted; once the
// video media type is unavailable, the summary becomes the empty phrase.
TEST(DebugSnapshot, PermissionWordAndSummary) {
  FakeCameraSystem cameras;
  cameras.add_device(camera("b", "Webcam"), RunningState::running);
  cameras.add_device(camera("a", "Built-in", "builtin_camera"), RunningState::unavailable);
  cameras.set_video_device_ids({"b", "a"});
  EXPECT_EQ(get_camera_debug_snapshot(cameras),
            "camera_permission=authorized; Built-in [builtin_camera] cmio_running=unavailable "
            "in_use=false, Webcam [external_camera] cmio_running=true in_use=true");

  cameras.set_authorization_status(AuthorizationStatus::not_determined);
  EXPECT_TRUE(get_camera_debug_snapshot(cameras).starts_with(
      "camera_permission=not_determined; Built-in [builtin_camera]"));
  EXPECT_EQ(cameras.access_requests(), 0);
  cameras.set_authorization_status(AuthorizationStatus::denied);
  EXPECT_TRUE(get_camera_debug_snapshot(cameras).starts_with(
      "camera_permission=denied_or_restricted; Built-in"));

  cameras.set_video_media_type_available(false);
  EXPECT_EQ(get_camera_debug_snapshot(cameras),
            "camera_permission=denied_or_restricted; no video devices discovered");
}

}  // namespace
}  // namespace norvane::host::call_detector
