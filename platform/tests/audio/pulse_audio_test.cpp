/*
 * Integration tests of the PulseAudio-backed audio system and input units, run against a sandbox
 * sound server and skipped when none is available. A Recorder installed as the input callback
 * renders each cycle into a preallocated buffer and keeps the samples and cycle times. The tests
 * then check the device list, the negotiated formats, the captured 440 Hz sine, how many cycles
 * run per wake-up, following a changed default source, and the single report of a lost server.
 */
#include "platform/audio/audio_unit.h"
#include "platform/audio/testing/sound_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace norvane::platform::audio {
namespace {

using testing::shared_sandbox_available;

// Skips the test instead of failing it when no shared sandbox server is available.
#define REQUIRE_SANDBOX() \
  if (!shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set"

// Records what the unit renders into a buffer sized up front, so the I/O
// thread never allocates.
class Recorder final : public InputCallback {
 public:
  // All `capacity` samples are allocated here, so on_input only copies into memory that already
  // exists.
  Recorder(InputUnit& unit, AudioBufferList list, std::size_t capacity)
      : unit_(unit), list_(std::move(list)), samples_(capacity, 0.0f) {}

  std::int32_t on_input(std::uint32_t frames) noexcept override {
    // Cycle index; only the first 1000 cycles get a timestamp, because that is the size of
    // `times_`.
    const int cycle = cycles_++;
    if (static_cast<std::size_t>(cycle) < times_.size()) {
      times_[static_cast<std::size_t>(cycle)] = std::chrono::steady_clock::now();
    }
    auto& buffer = list_.buffers[0];
    // Refuses a cycle whose frames would not fit the buffer list before rendering into it.
    if (buffer.data.size() < frames * buffer.channels) return kStatusBadBufferList;
    const std::int32_t status = unit_.render(list_, frames);
    if (status != 0) return status;
    // Samples actually rendered, from the byte size. For example, 1920 bytes of F32 mono is 480
    // samples.
    const std::size_t n = buffer.byte_size / sizeof(float);
    const std::size_t at = count_.load();
    // Copies only what fits in the remaining capacity; once the buffer is full, `take` is 0 and
    // further audio is dropped.
    const std::size_t take = std::min(n, samples_.size() - at);
    std::copy_n(buffer.data.begin(), take, samples_.begin() + static_cast<std::ptrdiff_t>(at));
    // The store publishes the new count, so samples() never exposes slots that are still being
    // written.
    count_.store(at + take);
    return 0;
  }

  std::span<const float> samples() const { return {samples_.data(), count_.load()}; }
  int cycles() const { return cycles_.load(); }
  // How many times the unit's thread came to run cycles: cycles run back to
  // back belong to one wake-up.
  int wake_ups() const {
    // Only cycles that have a timestamp can be grouped.
    const auto n = std::min(times_.size(), static_cast<std::size_t>(cycles()));
    int wakes = n > 0 ? 1 : 0;
    for (std::size_t i = 1; i < n; ++i) {
      // A gap of more than 3 ms starts a new wake-up. For example, cycles at 0, 0.1, 0.2, 100 and
      // 100.1 ms count as 2 wake-ups.
      if (times_[i] - times_[i - 1] > std::chrono::milliseconds(3)) ++wakes;
    }
    return wakes;
  }

 private:
  InputUnit& unit_;
  AudioBufferList list_;
  std::vector<float> samples_;
  std::vector<std::chrono::steady_clock::time_point> times_ =
      std::vector<std::chrono::steady_clock::time_point>(1000);
  std::atomic<std::size_t> count_{0};
  std::atomic<int> cycles_{0};
};

// Makes a fresh unit of the given kind from the system audio component, flagging a missing
// component or instance as a test failure.
std::unique_ptr<InputUnit> make_unit(UnitKind kind) {
  auto component = system_audio().find_component(kind);
  EXPECT_TRUE(component.has_value());
  auto unit = system_audio().new_instance(*component);
  EXPECT_TRUE(unit.has_value());
  return std::move(*unit);
}

// Polls every 10 ms until `done` holds or `limit` passes; it does not report a timeout, so callers
// assert afterwards.
void wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(PulseAudioSystem, ListsSourcesWithDefaultAndDescriptionsButNoMonitors) {
  REQUIRE_SANDBOX();
  auto& system = system_audio();
  const auto def = system.default_input_device();
  ASSERT_TRUE(def.has_value());
  const auto devices = system.input_devices();
  ASSERT_TRUE(devices.has_value()) << devices.error();
  EXPECT_NE(std::find(devices->begin(), devices->end(), *def), devices->end());
  for (DeviceId id : *devices) {
    auto name = system.device_name(id);
    ASSERT_TRUE(name.has_value());
    // Monitor sources of sinks must not be offered as input devices.
    EXPECT_EQ(name->find(".monitor"), std::string::npos) << *name;
  }
  EXPECT_EQ(system.device_name(*def).value_or(""), "Norvane-Sine-Source");
  // An unknown id has no name.
  EXPECT_FALSE(system.device_name(987654).has_value());
}

TEST(PulseInputUnit, HardwareUnitCapturesTheChosenSourceInTheRequestedFormat) {
  REQUIRE_SANDBOX();
  auto unit = make_unit(UnitKind::Hardware);
  ASSERT_TRUE(unit->initialize());
  EXPECT_TRUE(unit->enable_io(Element::Input, true));
  EXPECT_TRUE(unit->enable_io(Element::Output, false));
  // An unknown device id is refused.
  EXPECT_FALSE(unit->set_current_device(987654).has_value());
  ASSERT_TRUE(unit->set_current_device(*system_audio().default_input_device()));
  ASSERT_TRUE(unit->set_stream_format({48000.0, 1, SampleFormat::F32, true, true}));
  auto format = unit->stream_format();
  ASSERT_TRUE(format.has_value()) << format.error();
  EXPECT_EQ(*format, (StreamFormat{48000.0, 1, SampleFormat::F32, true, true}));

  auto list = unit->make_input_buffer_list();
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->buffers.size(), 1u);
  EXPECT_EQ(list->buffers[0].channels, 1u);
  EXPECT_GT(list->buffers[0].data.size(), 0u);

  // Room for one second of 48 kHz mono.
  auto recorder = std::make_unique<Recorder>(*unit, std::move(*list), 48000);
  Recorder* seen = recorder.get();
  ASSERT_TRUE(unit->set_input_callback(std::move(recorder)));
  ASSERT_TRUE(unit->start());
  // Half a second of audio.
  wait_for([&] { return seen->samples().size() >= 24000; }, std::chrono::seconds(5));
  ASSERT_TRUE(unit->stop());
  const auto samples = seen->samples();
  ASSERT_GE(samples.size(), 24000u);
  EXPECT_NEAR(testing::dominant_frequency(samples, 48000.0), 440.0, 5.0);
  // A sine of amplitude 0.5 has an RMS of 0.5/√2, about 0.354.
  EXPECT_NEAR(testing::rms(samples), 0.5 / std::sqrt(2.0), 0.02);

  // Stopped means no more cycles.
  const int cycles = seen->cycles();
  // Time for any cycle still running after stop to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(seen->cycles(), cycles);

  // Started again, it captures again.
  ASSERT_TRUE(unit->start());
  // More than five new cycles show that capture resumed after the restart.
  wait_for([&] { return seen->cycles() > cycles + 5; }, std::chrono::seconds(5));
  EXPECT_GT(seen->cycles(), cycles + 5);
  ASSERT_TRUE(unit->stop());
  EXPECT_TRUE(unit->uninitialize());
}

// A unit that may leave what the server sent waiting still hands over all of
// it, many cycles per wake-up instead of one.
TEST(PulseInputUnit, UnitWakingLessOftenKeepsUpWithTheDevice) {
  REQUIRE_SANDBOX();
  auto unit = make_unit(UnitKind::Hardware);
  ASSERT_TRUE(unit->initialize());
  ASSERT_TRUE(unit->set_current_device(*system_audio().default_input_device()));
  ASSERT_TRUE(unit->set_stream_format({48000.0, 1, SampleFormat::F32, true, true}));
  // A negative wake interval is refused.
  EXPECT_FALSE(unit->set_wake_interval(std::chrono::milliseconds(-1)).has_value());
  ASSERT_TRUE(unit->set_wake_interval(std::chrono::milliseconds(100)));
  auto list = unit->make_input_buffer_list();
  ASSERT_TRUE(list.has_value()) << list.error();
  auto recorder = std::make_unique<Recorder>(*unit, std::move(*list), 48000);
  Recorder* seen = recorder.get();
  ASSERT_TRUE(unit->set_input_callback(std::move(recorder)));
  ASSERT_TRUE(unit->start());
  // A second of audio; one block per wake-up would take ten.
  wait_for([&] { return seen->samples().size() >= 48000; }, std::chrono::seconds(5));
  ASSERT_TRUE(unit->stop());
  ASSERT_GE(seen->samples().size(), 48000u);
  EXPECT_NEAR(testing::dominant_frequency(seen->samples(), 48000.0), 440.0, 5.0);
  // At least 100 cycles for one second of audio means blocks of no more than 10 ms on average.
  EXPECT_GE(seen->cycles(), 100);
  // About ten wake-ups are expected at 100 ms; a limit of 30 still rules out one wake-up per
  // cycle.
  EXPECT_LE(seen->wake_ups(), 30) << "of " << seen->cycles() << " cycles";
  EXPECT_TRUE(unit->uninitialize());
}

TEST(PulseInputUnit, StereoRequestIsDeliveredAsNegotiated) {
  REQUIRE_SANDBOX();
  auto unit = make_unit(UnitKind::Hardware);
  ASSERT_TRUE(unit->initialize());
  ASSERT_TRUE(unit->set_current_device(*system_audio().default_input_device()));
  ASSERT_TRUE(unit->set_stream_format({44100.0, 2, SampleFormat::F32, true, true}));
  auto format = unit->stream_format();
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->sample_rate, 44100.0);
  EXPECT_EQ(format->channels, 2u);
  auto list = unit->make_input_buffer_list();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->buffers[0].channels, 2u);
  // Stereo samples are interleaved, so the buffer holds a whole number of frames.
  EXPECT_EQ(list->buffers[0].data.size() % 2, 0u);
}

TEST(PulseInputUnit, IntegerDeliveryIsRefusedForTheBufferList) {
  REQUIRE_SANDBOX();
  auto unit = make_unit(UnitKind::Hardware);
  ASSERT_TRUE(unit->initialize());
  ASSERT_TRUE(unit->set_current_device(*system_audio().default_input_device()));
  ASSERT_TRUE(unit->set_stream_format({48000.0, 1, SampleFormat::I16, true, true}));
  auto format = unit->stream_format();
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->sample_format, SampleFormat::I16);
  // The unit accepts and reports I16, yet it cannot make a buffer list for it.
  EXPECT_FALSE(unit->make_input_buffer_list().has_value());
}

TEST(PulseInputUnit, VoiceProcessingUnitRecordsTheDefaultSourceAndSaysItIsUnprocessed) {
  REQUIRE_SANDBOX();
  auto unit = make_unit(UnitKind::VoiceProcessing);
  ASSERT_TRUE(unit->initialize());
  // A voice-processing unit records the default source and refuses an explicit device.
  EXPECT_FALSE(unit->set_current_device(0).has_value());
  for (auto element : {Element::Input, Element::Output}) {
    EXPECT_TRUE(unit->set_voice_processing_property(VoiceProcessingProperty::AutomaticGainControl,
                                                    element, 0));
  }
  ASSERT_TRUE(unit->set_stream_format({48000.0, 1, SampleFormat::F32, true, true}));
  ::testing::internal::CaptureStderr();
  // Only this call runs while stderr is captured, so the note must be printed when the format is
  // read.
  auto format = unit->stream_format();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(format.has_value());
  // The sandbox loads no echo canceller.
  EXPECT_EQ(err,
            "Norvane: the sound server has no echo canceller; the microphone is captured "
            "unprocessed\n");

  auto list = unit->make_input_buffer_list();
  ASSERT_TRUE(list.has_value());
  auto recorder = std::make_unique<Recorder>(*unit, std::move(*list), 24000);
  Recorder* seen = recorder.get();
  ASSERT_TRUE(unit->set_input_callback(std::move(recorder)));
  ASSERT_TRUE(unit->start());
  // 9600 samples is 200 ms at 48 kHz.
  wait_for([&] { return seen->samples().size() >= 9600; }, std::chrono::seconds(5));
  ASSERT_TRUE(unit->stop());
  ASSERT_GE(seen->samples().size(), 9600u);
  EXPECT_NEAR(testing::dominant_frequency(seen->samples(), 48000.0), 440.0, 5.0);
}

TEST(PulseInputUnit, InitializeFailsWithoutAServer) {
  REQUIRE_SANDBOX();
  // Saved so the sandbox address can be restored right after initialize and later tests still
  // reach it.
  const std::string saved = std::getenv("PULSE_SERVER");
  // A socket path that cannot exist, so connecting must fail.
  setenv("PULSE_SERVER", "unix:/nonexistent/norvane-native", 1);
  auto unit = make_unit(UnitKind::Hardware);
  auto status = unit->initialize();
  setenv("PULSE_SERVER", saved.c_str(), 1);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().starts_with("cannot connect to the sound server: ")) << status.error();
}

// Both sources are sines played into null sinks and offered through remapped
// monitors, so they deliver steady 10 ms blocks and a sample count is a clock.
TEST(PulseInputUnit, FollowsTheDefaultSourceAndReportsALostServerOnce) {
  if (!shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (!std::getenv("NORVANE_SOURCE_DIR")) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
  // Starts a separate sandbox; this test stops its server at the end.
  auto sandbox = testing::PrivateSandbox::start("audio-follow");
  ASSERT_NE(sandbox, nullptr);
  // A second source: a 1000 Hz sine played into a 48 kHz mono null sink, offered as source
  // `second` by remapping that sink's monitor.
  ASSERT_EQ(testing::pactl("load-module module-null-sink sink_name=second_feed rate=48000 "
                           "channels=1"),
            0);
  ASSERT_EQ(testing::pactl("load-module module-sine sink=second_feed frequency=1000"), 0);
  ASSERT_EQ(testing::pactl("load-module module-remap-source source_name=second "
                           "master=second_feed.monitor channels=1 master_channel_map=mono "
                           "channel_map=mono"),
            0);
  auto unit = make_unit(UnitKind::VoiceProcessing);
  ASSERT_TRUE(unit->initialize());
  ASSERT_TRUE(unit->set_stream_format({48000.0, 1, SampleFormat::F32, true, true}));
  ::testing::internal::CaptureStderr();
  // Capture begins before the unit starts, so both the unprocessed-capture note and the loss
  // message are counted.
  auto list = unit->make_input_buffer_list();
  ASSERT_TRUE(list.has_value());
  // Four seconds of room: enough for the first capture, the second it takes to follow, and the 200
  // ms checked after that.
  auto recorder = std::make_unique<Recorder>(*unit, std::move(*list), 48000 * 4);
  Recorder* seen = recorder.get();
  ASSERT_TRUE(unit->set_input_callback(std::move(recorder)));
  ASSERT_TRUE(unit->start());
  wait_for([&] { return seen->samples().size() >= 9600; }, std::chrono::seconds(5));
  const std::size_t before = seen->samples().size();
  ASSERT_GE(before, 9600u);
  // The first 200 ms must come from the original 440 Hz default.
  EXPECT_NEAR(testing::dominant_frequency(seen->samples().first(9600), 48000.0), 440.0, 5.0);

  // Changing the default source while capture runs; the unit is expected to move to it.
  ASSERT_EQ(testing::pactl("set-default-source second"), 0);
  // Within about a second the capture hears the new default.
  wait_for([&] { return seen->samples().size() >= before + 48000 + 9600; },
           std::chrono::seconds(5));
  const auto all = seen->samples();
  ASSERT_GE(all.size(), before + 48000 + 9600);
  // Skips the first second after the switch, then checks 200 ms. For example, with `before` at
  // 9600 the window runs from 57600 to 67200 and must be at 1000 Hz.
  EXPECT_NEAR(testing::dominant_frequency(all.subspan(before + 48000, 9600), 48000.0), 1000.0, 5.0);

  // Stopping the server makes the running capture lose its connection.
  sandbox->stop();
  // Gives the unit time to notice the loss and report it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto lines = std::count(err.begin(), err.end(), '\n');
  EXPECT_NE(err.find("Norvane: microphone capture lost the sound server: "), std::string::npos)
      << err;
  // The unprocessed-capture note and the loss, nothing repeated.
  EXPECT_EQ(lines, 2) << err;
  // Once the server is gone, starting again fails.
  EXPECT_FALSE(unit->start().has_value());
}

}  // namespace
}  // namespace norvane::platform::audio
