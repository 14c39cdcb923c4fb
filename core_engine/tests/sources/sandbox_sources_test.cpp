// The sources on the real sound server (the test driver's sandbox) and the
// real display list, through a real engine and its rings.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core_engine/src/engine/engine.h"
#include "core_engine/src/sources/microphone.h"
#include "core_engine/src/sources/system_audio.h"
#include "platform/audio/testing/sound_sandbox.h"

namespace norvane::engine {
namespace {

namespace sound = platform::audio::testing;

// Both checks only read the environment, so each test decides at run time whether it can use the
// shared sound server or the display list, and skips itself when it cannot.
bool have_sandbox() { return sound::shared_sandbox_available(); }
bool have_display() { return std::getenv("DISPLAY") != nullptr; }

struct Wired {
  RealTimePipeline pipeline;
  OutputConsumer consumer;
};

// Builds a controller, creates one stream of the given kind, routes it to "out", and takes that
// output's consumer, so samples written to the returned pipeline can be read back from the
// returned consumer. The expectations record a failure but do not stop the test, and the optionals
// are still dereferenced afterwards.
Wired wire(const std::string& stream, SourceKind kind) {
  AudioEngineController controller(32, 32, 65536);
  auto pipeline = controller.create_stream(stream, kind, 8, 4);
  EXPECT_TRUE(pipeline.has_value());
  EXPECT_TRUE(controller.route(stream, "out").has_value());
  auto consumer = controller.take_output_consumer("out");
  EXPECT_TRUE(consumer.has_value());
  return Wired{std::move(*pipeline), std::move(*consumer)};
}

// Drains the ring until `samples` arrived or the time is up.
std::vector<float> drain(OutputConsumer& consumer, std::size_t samples,
                         std::chrono::milliseconds limit) {
  // Each pop copies at most 8192 samples into `chunk`, and only the first `n` are appended. An
  // empty ring sleeps for 5 ms instead of spinning, so the loop ends on whichever comes first:
  // enough samples or the deadline.
  std::vector<float> out;
  std::vector<float> chunk(8192);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out.size() < samples && std::chrono::steady_clock::now() < end) {
    const std::size_t n = consumer.pop(chunk);
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

// Plays a tone into `sink` and drains the ring until shortly after it ended.
// An idle null sink feeds its monitor nothing, so only the tone arrives.
std::vector<float> capture_tone(OutputConsumer& consumer, const std::string& sink,
                                double frequency) {
  // The capture must already be running, because the player starts sounding as soon as it is
  // constructed and the ring only holds what arrived after start().
  std::vector<float> out;
  sound::TonePlayer tone(sink, frequency, 0.4, 0.5);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tone.finished() && std::chrono::steady_clock::now() < limit) {
    // With SIZE_MAX the sample count can never be reached, so each call returns after a 50 ms
    // slice. The loop therefore rechecks `finished()` about every 50 ms, with an overall 10 s cap.
    auto part = drain(consumer, SIZE_MAX, std::chrono::milliseconds(50));
    out.insert(out.end(), part.begin(), part.end());
  }
  // A final 300 ms drain collects samples still on their way through the server and the ring after
  // the player reports that it has finished.
  auto rest = drain(consumer, SIZE_MAX, std::chrono::milliseconds(300));
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The loudest 100 ms of a stereo capture.
std::span<const float> loudest(std::span<const float> stereo) {
  // 9600 samples are 4800 stereo frames, which is 100 ms at 48 kHz. Windows do not overlap, and a
  // partial window at the end is never scored.
  const std::size_t window = 9600;
  // The first window is the fallback. A capture shorter than 9600 samples comes back whole, which
  // is why the caller asserts the size is 9600.
  std::span<const float> best = stereo.first(std::min(window, stereo.size()));
  // RMS is never negative, so starting at -1 makes the first full window win at least once.
  double level = -1.0;
  for (std::size_t at = 0; at + window <= stereo.size(); at += window) {
    const double l = sound::rms(stereo.subspan(at, window));
    if (l > level) {
      level = l;
      best = stereo.subspan(at, window);
    }
  }
  return best;
}

TEST(SandboxMicrophone, ListsTheSandboxSourceAsDefault) {
  if (!have_sandbox()) GTEST_SKIP() << "PULSE_SERVER is not set";
  const auto mics = list_mics();
  const auto it =
      std::find_if(mics.begin(), mics.end(), [](const MicInfo& m) { return m.is_default; });
  ASSERT_NE(it, mics.end());
  EXPECT_EQ(it->name, "Norvane-Sine-Source");
}

TEST(SandboxMicrophone, DeliversTheSineInTheMasterFormat) {
  if (!have_sandbox()) GTEST_SKIP() << "PULSE_SERVER is not set";
  const auto mics = list_mics();
  const auto def =
      std::find_if(mics.begin(), mics.end(), [](const MicInfo& m) { return m.is_default; });
  ASSERT_NE(def, mics.end());
  // Two configurations are tried: the default device with `vpio_enabled` on, and the default's
  // explicit id with it off. Each gets a freshly wired stream.
  const MicrophoneConfig configs[] = {{std::nullopt, true}, {def->id, false}};
  for (const auto& config : configs) {
    auto wired = wire("mic", kMicrophoneSource);
    auto source = MicrophoneSource::create(std::move(wired.pipeline), config);
    ASSERT_TRUE(source.has_value()) << source.error().message();
    // The microphone is opened as 48 kHz mono float and handed on in the master format, which the
    // checks below treat as 48 kHz stereo.
    EXPECT_EQ(source->input_format(), (AudioFormat{48000, 1, SampleType::F32}));
    EXPECT_EQ(source->output_format(), kMasterFormat);
    ASSERT_TRUE(source->start().has_value());
    // 48000 samples of stereo is 24000 frames, which is 500 ms of audio. Up to 5 s are allowed for
    // them to arrive.
    const auto samples = drain(wired.consumer, 48000, std::chrono::seconds(5));
    ASSERT_TRUE(source->stop().has_value());
    ASSERT_GE(samples.size(), 48000u) << "vpio=" << config.vpio_enabled;
    const std::span<const float> all(samples);
    // 19200 samples are 9600 frames, which is 200 ms of stereo at 48 kHz, taken from the end of
    // the capture.
    const auto tail = all.subspan(all.size() - 19200);  // last 200 ms
    for (std::uint32_t ch = 0; ch < 2; ++ch) {
      const auto channel = sound::channel_of(tail, 2, ch);
      EXPECT_NEAR(sound::dominant_frequency(channel, 48000.0), 440.0, 5.0);
      // A sine of peak 0.5 has an RMS of 0.5 / √2 ≈ 0.354.
      EXPECT_NEAR(sound::rms(channel), 0.5 / std::sqrt(2.0), 0.02);
    }
    // A mono input spread to stereo must give identical left and right samples in every frame.
    for (std::size_t i = 0; i + 1 < tail.size(); i += 2) ASSERT_EQ(tail[i], tail[i + 1]) << i;
  }
}

TEST(SandboxDisplays, ListsTheSessionMonitorsFirstAsDefault) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  const auto displays = list_displays();
  ASSERT_FALSE(displays.empty());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    // Only the first entry is the default, and each name is built from its numeric id.
    EXPECT_EQ(displays[i].is_default, i == 0);
    EXPECT_EQ(displays[i].name, "Display " + std::to_string(displays[i].id));
    EXPECT_GT(displays[i].width, 0u);
  }
  // An id that matches no listed display makes creation fail, and the id is echoed in the message.
  // The pipeline comes from a temporary wiring that is used only for this call.
  auto missing =
      SystemAudioSource::create(wire("system", kSystemAudioSource).pipeline, 4000000000u);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "display with id 4000000000 was not found");
}

TEST(SandboxSystemAudio, CapturesAToneOnBothChannels) {
  if (!have_sandbox()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  auto wired = wire("system", kSystemAudioSource);
  auto source = SystemAudioSource::create(std::move(wired.pipeline), std::nullopt);
  ASSERT_TRUE(source.has_value()) << source.error().message();
  ASSERT_TRUE(source->start().has_value());
  const auto samples = capture_tone(wired.consumer, "norvane_null", 1250.0);
  ASSERT_TRUE(source->stop().has_value());
  // The loudest window is where the tone played. The idle sink contributes nothing around it.
  const auto window = loudest(samples);
  ASSERT_EQ(window.size(), 9600u);
  for (std::uint32_t ch = 0; ch < 2; ++ch) {
    const auto channel = sound::channel_of(window, 2, ch);
    EXPECT_NEAR(sound::dominant_frequency(channel, 48000.0), 1250.0, 5.0) << ch;
    // The expected RMS is that of a sine with peak 0.4: 0.4 / √2 ≈ 0.283, with a 0.03 tolerance.
    EXPECT_NEAR(sound::rms(channel), 0.4 / std::sqrt(2.0), 0.03) << ch;
  }
}

TEST(SandboxSystemAudio, KeepsCapturingWhenTheDefaultSinkChanges) {
  if (!have_display()) GTEST_SKIP() << "DISPLAY is not set";
  if (!have_sandbox()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (std::getenv("NORVANE_SOURCE_DIR") == nullptr) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
  // A private sandbox is started so that loading a sink and changing the default do not touch the
  // shared server. It is null when it could not start.
  auto sandbox = sound::PrivateSandbox::start("sources-switch");
  ASSERT_NE(sandbox, nullptr);
  // pactl returns 0 on success. This adds a second 48 kHz stereo null sink to switch to.
  ASSERT_EQ(sound::pactl("load-module module-null-sink sink_name=second rate=48000 channels=2"), 0);

  auto wired = wire("system", kSystemAudioSource);
  auto source = SystemAudioSource::create(std::move(wired.pipeline), std::nullopt);
  ASSERT_TRUE(source.has_value()) << source.error().message();
  ASSERT_TRUE(source->start().has_value());
  // The first tone plays into the sink that is the default when capture starts.
  const auto before = capture_tone(wired.consumer, "norvane_null", 700.0);
  ASSERT_EQ(sound::pactl("set-default-sink second"), 0);
  // The capture moves to the new default's monitor within about a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // The second tone plays only into the new default's sink, so hearing it proves the capture
  // followed the switch.
  const auto after = capture_tone(wired.consumer, "second", 1500.0);
  ASSERT_TRUE(source->stop().has_value());
  EXPECT_NEAR(sound::dominant_frequency(sound::channel_of(loudest(before), 2, 0), 48000.0), 700.0,
              5.0);
  const auto window = loudest(after);
  EXPECT_NEAR(sound::dominant_frequency(sound::channel_of(window, 2, 1), 48000.0), 1500.0, 5.0);
  // This RMS is over both channels of the window together, and a tone of peak 0.4 gives about
  // 0.28.
  EXPECT_GT(sound::rms(window), 0.2);
}

}  // namespace
}  // namespace norvane::engine
