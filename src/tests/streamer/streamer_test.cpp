// The live-stream commands on the capture doubles: refusals, every failure of
// a start leaving nothing behind, the stop that never fails, and chunks that
// reach the front end's listeners.

#include "src/streamer/streamer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/capture/testing/fake_capture_system.h"
#include "platform/webview/app.h"
#include "src/app/context.h"
#include "src/app/run.h"

namespace norvane::host {
namespace {

namespace audio = platform::audio;
namespace capture = platform::capture;
using webview::Json;

// Decodes one chunk's base64 text (standard alphabet) into raw bytes, then reads them as 32-bit
// floats, four bytes per sample. The decoded size is never larger than the text, so a buffer of
// text.size() bytes is enough.
std::vector<float> decode(const std::string& text) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // Any trailing bytes short of a whole float are dropped. For example, 2560 decoded bytes give
  // 640 samples.
  std::vector<float> samples(length / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);  // the test host is little-endian
  return samples;
}

// One headless application whose streamer captures from doubles.
class Rig {
 public:
  // The default spawner is empty, which leaves thread creation to the streamer. The microphone
  // double offers one device, id 3, as the default and produces a constant 0.2. The capture double
  // offers one 1920x1080 display, so system audio has a display to attach to. The built headless
  // app manages the shared state and exposes the command table.
  explicit Rig(ThreadSpawner spawn = {}) {
    audio_.script().devices = {{3, "Mic A"}};
    audio_.script().default_device = 3;
    audio_.script().signal = [](std::uint64_t, std::uint32_t) { return 0.2f; };
    capture_.script().displays = {{5, 1920, 1080}};
    state_ =
        std::make_shared<StreamerState>(StreamerBackends{&audio_, &capture_, std::move(spawn)});
    webview::Builder builder;
    builder.config(generate_context(false)->config);
    builder.manage(state_);
    builder.commands(command_table());
    auto app = builder.build_headless();
    EXPECT_TRUE(app.has_value());
    app_.emplace(std::move(*app));
  }
  // Stops on teardown so a test that fails midway leaves no stream running. The result is
  // discarded because it is an error whenever nothing is active.
  ~Rig() { (void)stop(); }

  webview::CommandResult start(bool system_audio) {
    return app_->invoke("start_live_stream", {{"includeSystemAudio", system_audio}});
  }
  webview::CommandResult stop() { return app_->invoke("stop_live_stream", Json::object()); }
  webview::CommandResult call(const std::string& name, const Json& args) {
    return app_->invoke(name, args);
  }

  // Every chunk emitted so far, decoded.
  std::vector<std::vector<float>> chunks() const {
    std::vector<std::vector<float>> out;
    // Every event must be a live-audio-chunk whose payload holds only "data"; anything else
    // emitted fails the test here.
    for (const auto& e : app_->events()) {
      EXPECT_EQ(e.event, "live-audio-chunk");
      EXPECT_EQ(e.payload.size(), 1u);
      out.push_back(decode(e.payload.at("data").get<std::string>()));
    }
    return out;
  }
  std::vector<std::vector<float>> wait_chunks(
      std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(5)) const {
    // Polls every 2 ms until enough chunks arrive or the deadline passes. The extra 20 ms sleep
    // lets surplus chunks arrive, so a caller can see more than it asked for.
    const auto limit = std::chrono::steady_clock::now() + within;
    while (chunks().size() < count && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return chunks();
  }

  // Captured cycles of the microphone double and deliveries of the system one.
  void mic_cycle(std::uint32_t frames) { ASSERT_TRUE(audio_.unit()->cycle(frames).has_value()); }
  void system_block(std::size_t frames, float value) {
    // Builds 2 * frames values, all equal to value, and describes them with a byte size of count *
    // 4. For 1920 frames that is 3840 floats and 15360 bytes.
    std::vector<float> samples(2 * frames, value);
    const capture::AudioBufferView view{2, samples.data(),
                                        static_cast<std::uint32_t>(samples.size() * 4)};
    capture::testing::FakeSampleBuffer buffer({view});
    capture_.stream()->deliver(buffer, capture::OutputType::Audio);
  }

  audio::testing::FakeAudioSystem& audio() { return audio_; }
  capture::testing::FakeCaptureSystem& capture() { return capture_; }
  StreamerState& state() { return *state_; }

 private:
  audio::testing::FakeAudioSystem audio_;
  capture::testing::FakeCaptureSystem capture_;
  std::shared_ptr<StreamerState> state_;
  std::optional<webview::HeadlessApp> app_;
};

// Runs both modes. The format answer is 16 kHz mono either way. A second start is refused whatever
// its flag, a stop returns null and frees what the start opened, a repeated stop is refused, and a
// fresh start works afterwards.
TEST(LiveStream, StartsOnceAnswersItsFormatAndStops) {
  for (const bool system_audio : {false, true}) {
    Rig rig;
    auto started = rig.start(system_audio);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(*started, (Json{{"sample_rate", 16000}, {"channels", 1}}));
    EXPECT_EQ(rig.audio().unit()->running(), true);
    if (system_audio) {
      EXPECT_TRUE(rig.capture().stream()->capturing());
    }

    auto second = rig.start(!system_audio);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Live stream already active");
    // The microphone double created only one unit, so the refused start opened nothing.
    EXPECT_EQ(rig.audio().units_created(), 1);  // the first is untouched

    auto stopped = rig.stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(*stopped, Json(nullptr));
    EXPECT_EQ(rig.audio().units_disposed(), 1);
    if (system_audio) {
      EXPECT_EQ(rig.capture().streams_released(), 1);
    }

    auto again = rig.stop();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "No live stream active");
    // A new stream may start after the stop.
    ASSERT_TRUE(rig.start(system_audio).has_value());
    ASSERT_TRUE(rig.stop().has_value());
  }
}

// Covers refusals before anything is opened: stopping while idle, a start without its argument,
// and both commands once the state's lock is poisoned.
TEST(LiveStream, RefusesWithoutAStreamABadArgumentOrAPoisonedLock) {
  Rig rig;
  auto stopped = rig.stop();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "No live stream active");

  auto no_argument = rig.call("start_live_stream", Json::object());
  ASSERT_FALSE(no_argument.has_value());
  EXPECT_EQ(no_argument.error(),
            webview::missing_argument_error("start_live_stream", "includeSystemAudio"));
  // The argument check happens before any microphone unit is made.
  EXPECT_EQ(rig.audio().units_created(), 0);

  {
    // The guard lives in its own block, so the lock is released before the commands below try to
    // take it.
    auto guard = rig.state().lock();
    ASSERT_TRUE(guard.has_value());
    guard->poison();
  }
  for (auto answer : {rig.start(false), rig.stop()}) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
  }
}

TEST(LiveStream, AFailedStartReleasesEverythingAndStaysIdle) {
  // Each case injects one failure into a double before the start and gives the exact error
  // expected, prefixed by the stage that failed.
  struct Case {
    const char* name;
    bool system_audio;
    void (*script)(Rig&);
    std::string error;
  };
  const Case cases[] = {
      {"mic unit", false,
       [](Rig& r) {
         r.audio().script().failures[audio::testing::FakeStep::NewInstance] = "no unit";
       },
       "mic source: driver error: no unit"},
      {"mic unit with system audio", true,
       [](Rig& r) {
         r.audio().script().failures[audio::testing::FakeStep::NewInstance] = "no unit";
       },
       "mic source: driver error: no unit"},
      {"mic start", false,
       [](Rig& r) { r.audio().script().failures[audio::testing::FakeStep::Start] = "busy"; },
       "start mic: driver error: busy"},
      {"no display", true, [](Rig& r) { r.capture().script().displays.clear(); },
       "sys source: no displays are available for system audio capture"},
      {"capture stream", true, [](Rig& r) { r.capture().script().create_failure = "refused"; },
       "sys source: driver error: refused"},
      {"capture start", true, [](Rig& r) { r.capture().script().start_failure = "denied"; },
       "start sys: driver error: denied"},
  };
  // A fresh rig per case keeps one case's injected failure from reaching the next.
  for (const auto& c : cases) {
    Rig rig;
    c.script(rig);
    auto answer = rig.start(c.system_audio);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), c.error) << c.name;
    // Equality also holds when the failure came before any unit existed (0 == 0).
    EXPECT_EQ(rig.audio().units_disposed(), rig.audio().units_created()) << c.name;
    // The stream double exists only if the start got that far; if it does, it must not be left
    // capturing.
    if (rig.capture().stream() != nullptr) {
      EXPECT_FALSE(rig.capture().stream()->capturing());
    }
    EXPECT_EQ(rig.stop().error(), "No live stream active") << c.name;
  }
}

TEST(LiveStream, AMixingThreadThatCannotStartFailsTheStartAndReleasesTheSources) {
  int attempts = 0;
  // The first spawn throws as if threads were exhausted; later spawns run the body normally, which
  // lets the retry below prove the state was reset.
  Rig rig([&attempts](std::move_only_function<void()> body) -> std::thread {
    if (attempts++ == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  auto answer = rig.start(true);
  ASSERT_FALSE(answer.has_value());
  // The thread failure surfaces as "thread: " followed by the system error's own message.
  EXPECT_EQ(answer.error(),
            "thread: " + std::make_error_code(std::errc::resource_unavailable_try_again).message());
  // Both sources opened before the spawn are released: one unit disposed and one capture stream
  // released.
  EXPECT_EQ(rig.audio().units_disposed(), 1);
  EXPECT_EQ(rig.capture().streams_released(), 1);
  EXPECT_EQ(rig.stop().error(), "No live stream active");
  // Nothing was left holding the state: the next start works.
  auto retried = rig.start(true);
  ASSERT_TRUE(retried.has_value()) << retried.error();
}

// Both doubles refuse to stop, yet the stop still succeeds and clears the active stream, as the
// refused second stop shows.
TEST(LiveStream, StopNeverFailsOnceAStreamWasActive) {
  Rig rig;
  ASSERT_TRUE(rig.start(true).has_value());
  rig.audio().script().failures[audio::testing::FakeStep::Stop] = "stuck";
  rig.capture().script().stop_failure = "stuck";
  auto stopped = rig.stop();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(rig.stop().error(), "No live stream active");
}

// Microphone cycles of 480 frames at 48 kHz are 10 ms each, so four cycles make 40 ms. At 16 kHz
// that is 640 output samples.
TEST(LiveStream, ChunksOfTheMixReachTheListeners) {
  Rig rig;
  ASSERT_TRUE(rig.start(true).has_value());
  // 40 ms from each side: one chunk of 640 samples at 0.5 * (0.2 + 0.4).
  for (int i = 0; i < 4; ++i) rig.mic_cycle(480);
  // Only the microphone has delivered, so its 40 ms is held back waiting for system audio. A 100
  // ms wait is well inside the 0.5 s hold.
  EXPECT_TRUE(rig.wait_chunks(1, std::chrono::milliseconds(100)).empty());
  // 1920 frames is the system side's matching 40 ms.
  rig.system_block(1920, 0.4f);
  auto chunks = rig.wait_chunks(1);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 640u);
  for (const float s : chunks[0]) ASSERT_NEAR(s, 0.3f, 1e-6f);

  // System audio that delivers nothing holds the microphone back 0.5 s at most.
  for (int i = 0; i < 60; ++i) rig.mic_cycle(480);  // 0.6 s
  // 0.6 s of microphone minus a hold of at most 0.5 s releases at least 0.1 s, which is 1600
  // samples. At no more than 640 per chunk that means at least three chunks beyond the first.
  chunks = rig.wait_chunks(4);
  ASSERT_GE(chunks.size(), 4u);
  for (std::size_t c = 1; c < chunks.size(); ++c) {
    EXPECT_GE(chunks[c].size(), 320u);
    EXPECT_LE(chunks[c].size(), 640u);
    // With system audio requested but silent, the microphone keeps its half share: 0.5 * 0.2 =
    // 0.1.
    for (const float s : chunks[c]) ASSERT_NEAR(s, 0.1f, 1e-6f);
  }
  ASSERT_TRUE(rig.stop().has_value());
  // Nothing more arrives once stopped.
  const std::size_t after = rig.chunks().size();
  // Any chunk emitted after the stop would show up as a larger count after this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rig.chunks().size(), after);
}

// Without system audio, 40 ms of microphone is emitted at once, and at 0.2 rather than the halved
// 0.1 of the mixed stream.
TEST(LiveStream, TheMicrophoneAloneIsEmittedAtFullGain) {
  Rig rig;
  ASSERT_TRUE(rig.start(false).has_value());
  for (int i = 0; i < 4; ++i) rig.mic_cycle(480);
  const auto chunks = rig.wait_chunks(1);
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].size(), 640u);
  for (const float s : chunks[0]) ASSERT_NEAR(s, 0.2f, 1e-6f);
}

}  // namespace
}  // namespace norvane::host
