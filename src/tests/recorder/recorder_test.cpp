// The recorder's commands on the capture and file doubles: the state machine,
// every refusal and failure, the device list and the file naming.

#include "src/recorder/recorder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core_engine/src/outputs/aac_file.h"
#include "core_engine/src/sources/microphone.h"
#include "core_engine/src/sources/system_audio.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/capture/testing/fake_capture_system.h"
#include "platform/media_file/testing/fake_audio_file_service.h"
#include "platform/testing/temp_folder.h"
#include "platform/webview/app.h"
#include "src/app/config.h"
#include "src/app/context.h"
#include "src/app/run.h"
#include "src/recorder/shutdown.h"
#include "src/services/wiring.h"

namespace norvane::host {
namespace {

namespace fs = std::filesystem;
namespace audio = platform::audio;
namespace capture = platform::capture;
namespace media = platform::media_file;
using webview::Json;

// One headless application with a recorder wired to doubles.
class Rig {
 public:
  // Points XDG_DATA_HOME at data_home so every recording lands under the test's folder, then
  // scripts two microphones with device 7 as the default and two displays. It builds a headless
  // app that manages one RecorderState over the three doubles. The file script is handed over at
  // construction, so a Rig's file double keeps the same creation and finishing behaviour for its
  // whole life.
  explicit Rig(const fs::path& data_home, media::testing::FakeScript file_script = {})
      : files_(std::move(file_script)) {
    // The final 1 overwrites any earlier value, so each Rig built in a loop re-points the data
    // home.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    audio_.script().devices = {{3, "Mic A"}, {7, "Mic B"}};
    audio_.script().default_device = 7;
    capture_.script().displays = {{5, 1920, 1080}, {9, 1280, 1024}};
    state_ = std::make_shared<RecorderState>(RecorderBackends{&audio_, &capture_, &files_});
    webview::Builder builder;
    builder.config(generate_context(false)->config);
    builder.manage(state_);
    builder.commands(command_table());
    auto app = builder.build_headless();
    EXPECT_TRUE(app.has_value());
    app_.emplace(std::move(*app));
  }

  // The default empty object is what commands without parameters receive.
  webview::CommandResult call(const std::string& name, Json args = Json::object()) {
    return app_->invoke(name, args);
  }
  // The flag is sent as a JSON bool, and the framework refuses other types, as a later test shows.
  webview::CommandResult start(bool system_audio) {
    return call("start_recording", {{"includeSystemAudio", system_audio}});
  }
  // Answers an empty string after a failed expectation, so a status comparison fails instead of
  // reading an error result as a value.
  std::string status() {
    auto answer = call("get_recording_status");
    EXPECT_TRUE(answer.has_value());
    return answer ? answer->get<std::string>() : "";
  }

  // These accessors let a test change a double's script after construction to inject faults, and
  // inspect the units, streams and files the recorder made.
  audio::testing::FakeAudioSystem& audio() { return audio_; }
  capture::testing::FakeCaptureSystem& capture() { return capture_; }
  media::testing::FakeAudioFileService& files() { return files_; }
  RecorderState& state() { return *state_; }

 private:
  audio::testing::FakeAudioSystem audio_;
  capture::testing::FakeCaptureSystem capture_;
  media::testing::FakeAudioFileService files_;
  std::shared_ptr<RecorderState> state_;
  // Declared last, so it is destroyed first, before state_ and the doubles whose addresses the
  // backends hold; it is optional because it is only emplaced once the builder has succeeded.
  std::optional<webview::HeadlessApp> app_;
};

// The recordings folder follows from XDG_DATA_HOME = root_, giving
// root_/com.norvane.desktop/recordings, and SetUp aborts the test if the temporary folder could
// not be made.
class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    root_ = folder_.path();
  }
  fs::path recordings() const { return root_ / "com.norvane.desktop" / "recordings"; }

  norvane::testing::TempFolder folder_{"norvane-recorder"};
  fs::path root_;
};

// Flattens a result so that one EXPECT_EQ can compare refusal texts. A success becomes "(success:
// …)" with its JSON, which never equals an expected error and shows the unexpected value in the
// failure output.
std::string error_of(const webview::CommandResult& result) {
  return result ? "(success: " + result->dump() + ")" : result.error();
}

// Names are the lowercase hex of nanoseconds since the epoch plus .m4a: 1000 ns gives 3e8. A time
// before the epoch clamps to 0 rather than producing a sign.
TEST(RecorderNaming, HexadecimalNanosecondsSinceTheEpoch) {
  using std::chrono::system_clock;
  // Builds a time point from a raw nanosecond count, so each case states its input directly.
  const auto at = [](std::int64_t ns) {
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(ns)));
  };
  EXPECT_EQ(recording_file_name(at(1000)), "3e8.m4a");
  EXPECT_EQ(recording_file_name(at(0)), "0.m4a");
  EXPECT_EQ(recording_file_name(at(-5000)), "0.m4a");
  EXPECT_EQ(recording_file_name(at(1765800000123456789)), "188161be97be4d15.m4a");
}

// Truncation rather than rounding: 1999999999 ns is 1999 ms, not 2000. 3 s + 7 ms + 999 µs is
// 3007, and a negative duration clamps to 0.
TEST(RecorderNaming, WholeMillisecondsTruncate) {
  using namespace std::chrono_literals;
  EXPECT_EQ(whole_milliseconds(1999999999ns), 1999u);
  EXPECT_EQ(whole_milliseconds(3s + 7ms + 999us), 3007u);
  EXPECT_EQ(whole_milliseconds(999us), 0u);
  EXPECT_EQ(whole_milliseconds(-5ms), 0u);
}

// Walks every command from each of the three states, checking the refusal text, the status
// afterwards, and that the device resources match that status.
TEST_F(Recorder, StateMachineAnswersAndRefusals) {
  Rig rig(root_);
  struct Step {
    const char* command;
    std::optional<bool> system_audio;  // start only
    const char* error;                 // nullptr: success
    const char* status_after;
  };
  // The order is: refusals from NONE, a start, refusals while RECORDING, a pause, refusals while
  // PAUSED, a resume and stop, a second stop refused, and finally a stop taken straight from
  // PAUSED.
  const Step steps[] = {
      {"pause_recording", {}, "Not currently recording", "NONE"},
      {"resume_recording", {}, "Not currently paused", "NONE"},
      {"stop_recording", {}, "No recording in progress", "NONE"},
      {"start_recording", true, nullptr, "RECORDING"},
      {"start_recording", false, "Recording already in progress", "RECORDING"},
      {"resume_recording", {}, "Not currently paused", "RECORDING"},
      {"pause_recording", {}, nullptr, "PAUSED"},
      {"pause_recording", {}, "Not currently recording", "PAUSED"},
      {"start_recording", true, "Recording already in progress", "PAUSED"},
      {"resume_recording", {}, nullptr, "RECORDING"},
      {"stop_recording", {}, nullptr, "NONE"},
      {"stop_recording", {}, "No recording in progress", "NONE"},
      {"start_recording", false, nullptr, "RECORDING"},
      {"pause_recording", {}, nullptr, "PAUSED"},
      {"stop_recording", {}, nullptr, "NONE"},
  };
  EXPECT_EQ(rig.status(), "NONE");
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " -> " + step.status_after);
    Json args = Json::object();
    // Only start steps carry includeSystemAudio; every other command gets an empty object.
    if (step.system_audio) args["includeSystemAudio"] = *step.system_audio;
    // The snapshot lets the refusal branch prove that a refused command created no audio unit.
    const int units_before = rig.audio().units_created();
    auto answer = rig.call(step.command, args);
    if (step.error != nullptr) {
      EXPECT_EQ(error_of(answer), step.error);
      // A refused command touches no device.
      EXPECT_EQ(rig.audio().units_created(), units_before);
    } else {
      // Later steps depend on this state being reached, so an unexpected failure stops the test.
      ASSERT_TRUE(answer.has_value()) << answer.error();
    }
    EXPECT_EQ(rig.status(), step.status_after);
    // The sources run exactly while recording.
    const bool recording = std::string(step.status_after) == "RECORDING";
    auto* unit = rig.audio().unit();
    // A paused recording keeps its unit but has stopped it, so the unit runs only in RECORDING.
    EXPECT_EQ(unit != nullptr && unit->running(), recording);
    // Created minus disposed is the number of live units: one while RECORDING or PAUSED, zero in
    // NONE. Pausing keeps the unit, and stopping disposes it.
    EXPECT_EQ(rig.audio().units_created() - rig.audio().units_disposed(),
              std::string(step.status_after) == "NONE" ? 0 : 1);
  }
  // Two recordings, each finished once, each with its own stream on the mixing side.
  const auto files = rig.files().files();
  // The table holds two successful starts, so there are two files, each disposed exactly once, and
  // stopping has released the capture stream.
  ASSERT_EQ(files.size(), 2u);
  for (const auto& file : files) EXPECT_EQ(file.dispose_calls, 1);
  EXPECT_EQ(rig.capture().stream(), nullptr);
}

// The recording runs 150 ms, is paused for 400 ms, then runs 100 ms more, so the reported time
// must be close to 250 ms.
TEST_F(Recorder, StopAnswersTheFileAndTheRunningTime) {
  using namespace std::chrono_literals;
  Rig rig(root_);
  const auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(rig.start(true).has_value());
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(rig.call("pause_recording").has_value());
  std::this_thread::sleep_for(400ms);  // paused time does not count
  ASSERT_TRUE(rig.call("resume_recording").has_value());
  std::this_thread::sleep_for(100ms);
  auto answer = rig.call("stop_recording");
  ASSERT_TRUE(answer.has_value()) << answer.error();

  ASSERT_TRUE(answer->is_object());
  EXPECT_EQ(answer->size(), 3u);
  EXPECT_EQ(answer->at("mime_type"), "audio/mp4");
  const std::uint64_t ms = answer->at("ms_duration").get<std::uint64_t>();
  // The lower bound 250 is the time spent running. Counting the pause would give at least 650,
  // which the bound of 600 catches while leaving slack for scheduling.
  EXPECT_GE(ms, 250u);
  EXPECT_LT(ms, 600u);

  const fs::path path = answer->at("file_path").get<std::string>();
  EXPECT_EQ(path.parent_path(), recordings());
  const std::string name = path.filename().string();
  // The leading digit may not be 0, so the name is the plain hex of a positive start time.
  ASSERT_TRUE(std::regex_match(name, std::regex("[1-9a-f][0-9a-f]*\\.m4a"))) << name;
  // Drops the 4-character ".m4a" and parses the rest in base 16 back to nanoseconds.
  const auto started_ns = std::stoull(name.substr(0, name.size() - 4), nullptr, 16);
  const auto before_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
  // The start time must be no earlier than `before` and within one second of it, which ties the
  // name to the moment recording began.
  EXPECT_GE(started_ns, static_cast<std::uint64_t>(before_ns));
  EXPECT_LT(started_ns - static_cast<std::uint64_t>(before_ns), 1'000'000'000u);

  const auto files = rig.files().files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].dispose_calls, 1);

  // The recording is private from its first byte.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 07777 keeps only the permission bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(Recorder, MixesMicrophoneAndSystemAudioAtHalfGain) {
  Rig rig(root_);
  // Every microphone sample reads 0.5, whatever its frame and channel.
  rig.audio().script().signal = [](std::uint64_t, std::uint32_t) { return 0.5f; };
  ASSERT_TRUE(rig.start(true).has_value());
  // 0.25 s of each: the microphone's mono 0.5 and system audio's stereo 0.25.
  std::vector<float> system(2 * 480, 0.25f);
  // The byte size is the element count times sizeof(float): 960 floats give 3840 bytes. The view
  // points into `system`, which must outlive every delivery.
  const capture::AudioBufferView view{2, system.data(),
                                      static_cast<std::uint32_t>(system.size() * sizeof(float))};
  const capture::testing::FakeSampleBuffer buffer({view});
  // Each round feeds 480 frames from each source: 25 rounds are 12000 frames.
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(rig.audio().unit()->cycle(480).has_value());
    rig.capture().stream()->deliver(buffer, capture::OutputType::Audio);
  }
  ASSERT_TRUE(rig.call("stop_recording").has_value());
  const auto samples = rig.files().files().at(0).all_samples();
  // The output is stereo, so 2 × 25 × 480 samples. Each is (0.5 + 0.25) / 2 = 0.375, which shows
  // both inputs enter the mix at half gain.
  ASSERT_EQ(samples.size(), 2u * 25 * 480);
  for (const float s : samples) ASSERT_FLOAT_EQ(s, 0.375f);
}

// System audio may gather a recording's audio for longer, but a microphone
// drops what its server still holds when it stops: it keeps short deliveries.
// What it has handed over may wait as long as the system audio gathers, and
// no longer than that: alone, it is picked up at once.
TEST_F(Recorder, OnlySystemAudioGathersLongerDeliveries) {
  // Runs the same start twice, with and without system audio. The microphone delivers every 10 ms
  // either way, but its wake interval is 100 ms only when system audio also runs.
  for (const bool system : {true, false}) {
    Rig rig(root_);
    ASSERT_TRUE(rig.start(system).has_value());
    EXPECT_EQ(rig.audio().unit()->delivery_interval(), std::chrono::milliseconds(10));
    EXPECT_EQ(rig.audio().unit()->wake_interval(), std::chrono::milliseconds(system ? 100 : 0));
    // Without system audio there is no capture stream to inspect.
    if (system) {
      EXPECT_EQ(rig.capture().stream()->configuration().audio_delivery_interval,
                std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(rig.call("stop_recording").has_value());
  }
}

// With no capture stream the microphone's 0.5 reaches both output channels unchanged: 10 cycles of
// 480 frames give 9600 stereo samples, each 0.5.
TEST_F(Recorder, MicrophoneAloneIsWrittenAtFullGain) {
  Rig rig(root_);
  rig.audio().script().signal = [](std::uint64_t, std::uint32_t) { return 0.5f; };
  ASSERT_TRUE(rig.start(false).has_value());
  EXPECT_EQ(rig.capture().stream(), nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.audio().unit()->cycle(480).has_value());
  ASSERT_TRUE(rig.call("stop_recording").has_value());
  const auto samples = rig.files().files().at(0).all_samples();
  ASSERT_EQ(samples.size(), 2u * 10 * 480);
  for (const float s : samples) ASSERT_FLOAT_EQ(s, 0.5f);
}

// Each case injects one fault, tries a start, and checks the exact error, an idle state, a refused
// stop, and that everything opened was released. The cases cover creating and starting each
// source, with and without system audio, and a refused output file.
TEST_F(Recorder, FailedStartsReleaseEverythingAndStayIdle) {
  using engine::MicrophoneError;
  using engine::SystemAudioError;
  using Fail = audio::testing::FakeStep;
  // prefix_only marks the file cases: their message goes on with text from the file service, so
  // only the start is compared.
  struct Case {
    const char* name;
    bool system_audio;
    std::function<void(Rig&)> script;
    media::testing::FakeScript files;
    std::string error;
    bool prefix_only = false;
  };
  media::testing::FakeScript refused_file;
  // A nonzero creation status makes the file double refuse to create the file.
  refused_file.create_status = -54;
  const std::vector<Case> cases = {
      {"mic create",
       true,
       [](Rig& r) { r.audio().script().failures[Fail::FindComponent] = "no unit"; },
       {},
       "Failed to create mic source: " + MicrophoneError::driver("no unit").message()},
      {"mic create alone",
       false,
       [](Rig& r) { r.audio().script().failures[Fail::NewInstance] = "busy"; },
       {},
       "Failed to create mic source: " + MicrophoneError::driver("busy").message()},
      {"no display",
       true,
       [](Rig& r) { r.capture().script().displays.clear(); },
       {},
       "Failed to create system audio source: " + SystemAudioError::no_displays().message()},
      {"capture stream",
       true,
       [](Rig& r) { r.capture().script().create_failure = "no monitor"; },
       {},
       "Failed to create system audio source: " + SystemAudioError::driver("no monitor").message()},
      {"mic start",
       true,
       [](Rig& r) { r.audio().script().failures[Fail::Start] = "device gone"; },
       {},
       "Failed to start mic: " + MicrophoneError::driver("device gone").message()},
      {"mic start alone",
       false,
       [](Rig& r) { r.audio().script().failures[Fail::Start] = "device gone"; },
       {},
       "Failed to start mic: " + MicrophoneError::driver("device gone").message()},
      {"system audio start",
       true,
       [](Rig& r) { r.capture().script().start_failure = "capture refused"; },
       {},
       "Failed to start system audio: " + SystemAudioError::driver("capture refused").message()},
      {"file", true, [](Rig&) {}, refused_file, "Failed to spawn AAC output: ", true},
      {"file alone", false, [](Rig&) {}, refused_file, "Failed to spawn AAC output: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Rig per case keeps one fault from leaking into the next, and gives the case its own
    // file script.
    Rig rig(root_, c.files);
    // Runs after construction, so it overrides the Rig's default script for this case only.
    c.script(rig);
    auto answer = rig.start(c.system_audio);
    ASSERT_FALSE(answer.has_value());
    if (c.prefix_only) {
      EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(rig.status(), "NONE");
    EXPECT_EQ(error_of(rig.call("stop_recording")), "No recording in progress");
    // Nothing left running or open: units disposed, stream released, a file
    // already created finished.
    EXPECT_EQ(rig.audio().units_created(), rig.audio().units_disposed());
    EXPECT_EQ(rig.capture().stream(), nullptr);
    // Any file that was created before the failure must have been disposed exactly once; where no
    // file exists this loop checks nothing.
    for (const auto& file : rig.files().files()) EXPECT_EQ(file.dispose_calls, 1);
    // The output is spawned before any source exists.
    if (c.prefix_only) {
      // No unit exists in the file cases, so the output is created before either source.
      EXPECT_EQ(rig.audio().units_created(), 0);
    }
    // And the recorder works again once the fault is gone.
    rig.audio().script().failures.clear();
    rig.capture().script() = {};
    rig.capture().script().displays = {{5, 1920, 1080}};
    if (!c.prefix_only) {
      ASSERT_TRUE(rig.start(c.system_audio).has_value());
      ASSERT_TRUE(rig.call("stop_recording").has_value());
    }
  }
}

// A missing argument gets the framework's own message, and a string where a bool is expected is
// refused too. Neither reaches the recorder: no unit is created and the state stays NONE.
TEST_F(Recorder, StartWithoutTheSystemAudioArgumentIsRefusedByTheFramework) {
  Rig rig(root_);
  auto answer = rig.call("start_recording");
  EXPECT_EQ(error_of(answer),
            webview::missing_argument_error("start_recording", "includeSystemAudio"));
  answer = rig.call("start_recording", {{"includeSystemAudio", "yes"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(rig.status(), "NONE");
  EXPECT_EQ(rig.audio().units_created(), 0);
}

TEST_F(Recorder, RecordingsDirectoryErrorIsAnsweredAsIs) {
  // A regular file used as the data home means the recordings directory cannot be created beneath
  // it, so the start fails before any source exists.
  std::ofstream(root_ / "not-a-dir") << "x";
  Rig rig(root_ / "not-a-dir");
  auto answer = rig.start(false);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("Failed to create recordings dir: ")) << answer.error();
  EXPECT_EQ(rig.status(), "NONE");
  EXPECT_EQ(rig.audio().units_created(), 0);
}

// Starts, pauses, and only then breaks a source, so that only the resume's restart fails. The
// recording is abandoned, yet everything is released and the file up to the pause is finished.
TEST_F(Recorder, FailedResumeAbandonsTheRecording) {
  using engine::MicrophoneError;
  using engine::SystemAudioError;
  struct Case {
    const char* name;
    bool system_audio;
    std::function<void(Rig&)> break_it;
    std::string error;
  };
  const Case cases[] = {
      {"mic", true,
       [](Rig& r) { r.audio().script().failures[audio::testing::FakeStep::Start] = "unplugged"; },
       "Failed to resume mic: " + MicrophoneError::driver("unplugged").message()},
      {"system audio", true, [](Rig& r) { r.capture().script().start_failure = "session ended"; },
       "Failed to resume system audio: " + SystemAudioError::driver("session ended").message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(root_);
    ASSERT_TRUE(rig.start(c.system_audio).has_value());
    ASSERT_TRUE(rig.call("pause_recording").has_value());
    c.break_it(rig);
    EXPECT_EQ(error_of(rig.call("resume_recording")), c.error);
    EXPECT_EQ(rig.status(), "NONE");
    EXPECT_EQ(error_of(rig.call("stop_recording")), "No recording in progress");
    EXPECT_EQ(rig.audio().units_created(), rig.audio().units_disposed());
    EXPECT_EQ(rig.capture().stream(), nullptr);
    // The file up to the pause was finished all the same.
    ASSERT_EQ(rig.files().files().size(), 1u);
    EXPECT_EQ(rig.files().files()[0].dispose_calls, 1);
  }
}

// A nonzero dispose status makes finishing fail. Stop answers the encoder error naming
// ExtAudioFileDispose and that status, yet the state still returns to NONE and every unit is
// disposed.
TEST_F(Recorder, FailedFinalizeStillEndsTheRecording) {
  media::testing::FakeScript script;
  script.dispose_status = -36;
  Rig rig(root_, script);
  ASSERT_TRUE(rig.start(true).has_value());
  EXPECT_EQ(error_of(rig.call("stop_recording")),
            "Failed to finalize AAC: " +
                engine::AacOutputError::encoder("ExtAudioFileDispose", -36).message());
  EXPECT_EQ(rig.status(), "NONE");
  EXPECT_EQ(rig.audio().units_created(), rig.audio().units_disposed());
}

// The file writer only takes text paths, so a recordings directory whose
// name is not UTF-8 fails the start rather than the stop.
TEST_F(Recorder, PathThatIsNotUtf8IsRefusedBeforeAnythingRuns) {
  Rig rig(root_ / "caf\xe9");
  EXPECT_EQ(error_of(rig.start(false)), "Failed to spawn AAC output: aac io error: invalid path");
  EXPECT_EQ(rig.status(), "NONE");
  // No unit exists, so the path check precedes every source.
  EXPECT_EQ(rig.audio().units_created(), 0);
}

// Once the state lock is poisoned, every recorder command, the status query included, answers the
// same error and creates nothing, while can_record still works.
TEST_F(Recorder, PoisonedLockFailsEveryRecorderCommand) {
  Rig rig(root_);
  {
    // The block ends the guard before any command runs, so the commands find the lock released but
    // still poisoned.
    auto guard = rig.state().lock();
    ASSERT_TRUE(guard.has_value());
    guard->poison();
  }
  const std::pair<const char*, Json> calls[] = {
      {"start_recording", {{"includeSystemAudio", false}}},
      {"stop_recording", Json::object()},
      {"pause_recording", Json::object()},
      {"resume_recording", Json::object()},
      {"get_recording_status", Json::object()},
  };
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(error_of(rig.call(name, args)), "poisoned lock: another task failed inside") << name;
  }
  EXPECT_EQ(rig.audio().units_created(), 0);
  // The device queries take no lock.
  EXPECT_EQ(rig.call("can_record"), Json(true));
}

// can_record reads the device list at each call, whatever the recording state. Clearing the
// devices turns it false even mid-recording, and a failing device listing also answers false even
// with a device scripted.
TEST_F(Recorder, CanRecordFollowsTheInputDevicesWhateverTheState) {
  Rig rig(root_);
  EXPECT_EQ(rig.call("can_record"), Json(true));
  ASSERT_TRUE(rig.start(false).has_value());
  EXPECT_EQ(rig.call("can_record"), Json(true));
  rig.audio().script().devices.clear();
  EXPECT_EQ(rig.call("can_record"), Json(false));
  ASSERT_TRUE(rig.call("stop_recording").has_value());
  EXPECT_EQ(rig.call("can_record"), Json(false));
  rig.audio().script().device_list_fails = true;
  rig.audio().script().devices = {{1, "Mic"}};
  EXPECT_EQ(rig.call("can_record"), Json(false));
}

// Microphones come first in their listed order, then displays. The unnamed device 7 is called
// "Audio Device 7", device 7 is marked default as the script's default_device, and display 5,
// listed first, is the default display.
TEST_F(Recorder, DeviceListMicrophonesThenDisplays) {
  Rig rig(root_);
  rig.audio().script().devices = {{3, "Mic A"}, {7, std::nullopt}, {11, "USB"}};
  auto answer = rig.call("list_audio_devices");
  ASSERT_TRUE(answer.has_value());
  const Json expected = Json::parse(R"([
    {"id": 3, "name": "Mic A", "is_default": false, "device_type": "microphone"},
    {"id": 7, "name": "Audio Device 7", "is_default": true, "device_type": "microphone"},
    {"id": 11, "name": "USB", "is_default": false, "device_type": "microphone"},
    {"id": 5, "name": "Display 5", "is_default": true, "device_type": "system_audio"},
    {"id": 9, "name": "Display 9", "is_default": false, "device_type": "system_audio"}
  ])");
  EXPECT_EQ(*answer, expected);

  // With no microphones and the content query failing, the answer is an empty array rather than an
  // error.
  rig.audio().script().devices.clear();
  rig.capture().script().content_failure = "no session";
  EXPECT_EQ(rig.call("list_audio_devices"), Json::array());
}

// When idle this returns success holding an empty optional. With a paused recording open it
// finishes it and returns the file and MIME type, leaving the state NONE, the file disposed once
// and every unit disposed.
TEST_F(Recorder, FinishAtExitClosesAnOpenRecording) {
  Rig rig(root_);
  auto idle = finish_recording_at_exit(rig.state());
  ASSERT_TRUE(idle.has_value());
  EXPECT_FALSE(idle->has_value());

  ASSERT_TRUE(rig.start(true).has_value());
  ASSERT_TRUE(rig.call("pause_recording").has_value());
  auto finished = finish_recording_at_exit(rig.state());
  ASSERT_TRUE(finished.has_value()) << finished.error();
  ASSERT_TRUE(finished->has_value());
  EXPECT_EQ(fs::path((*finished)->file_path).parent_path(), recordings());
  EXPECT_EQ((*finished)->mime_type, "audio/mp4");
  EXPECT_EQ(rig.status(), "NONE");
  EXPECT_EQ(rig.files().files().at(0).dispose_calls, 1);
  EXPECT_EQ(rig.audio().units_created(), rig.audio().units_disposed());
}

// An update relaunches the program in place: the recording open at that moment
// is finished first, as at an ordinary exit.
TEST_F(Recorder, RestartFinishesAnOpenRecordingFirst) {
  // Builds the full app with the services wiring, so process.restart runs finish_recording_on_exit
  // before the restart double.
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  audio::testing::FakeAudioSystem audio;
  audio.script().devices = {{3, "Mic A"}};
  capture::testing::FakeCaptureSystem capture;
  media::testing::FakeAudioFileService files;
  std::vector<int> disposed_at_restart;
  services::WiringOptions options;
  options.args = {"norvane"};
  options.before_restart = finish_recording_on_exit;
  // Records how many times the first file had been disposed at the moment the restart runs.
  options.restart = [&]() -> std::expected<void, std::string> {
    disposed_at_restart.push_back(files.files().at(0).dispose_calls);
    return {};
  };
  auto wiring = services::ServicesWiring::create(std::move(options));
  webview::Builder builder;
  builder.config(generate_context(false)->config);
  builder.manage(std::make_shared<RecorderState>(RecorderBackends{&audio, &capture, &files}));
  builder.commands(command_table());
  builder.service(wiring->service());
  builder.allow(allowed_operations());
  auto app = builder.build_headless();
  ASSERT_TRUE(app.has_value()) << app.error();

  ASSERT_TRUE(app->invoke("start_recording", {{"includeSystemAudio", false}}).has_value());
  auto restarted = app->invoke("process.restart", Json::object());
  ASSERT_TRUE(restarted.has_value()) << restarted.error();
  // One entry holding 1 shows the restart ran once, and that the recording was already finished
  // when it did.
  EXPECT_EQ(disposed_at_restart, std::vector<int>{1});
  EXPECT_EQ(app->invoke("get_recording_status", Json::object()), Json("NONE"));
}

}  // namespace
}  // namespace norvane::host
