/*
 * Exercises system screen and audio capture on Linux: listing X displays, behaviour with an
 * unreachable, empty or unset DISPLAY, and audio capture from a sound server reached through
 * PULSE_SERVER and the sandbox helpers. Two StreamOutput sinks receive audio on the capture
 * thread. Collector copies samples into a buffer allocated up front and publishes the count
 * atomically. DeliveryLog records arrival times and frame counts so that wake-ups can be measured.
 * Audio tests play known tones and check frequency and level in the loudest 100 ms window; display
 * tests change DISPLAY for the whole process and restore it before asserting.
 */
#include "platform/audio/testing/sound_sandbox.h"
#include "platform/capture/screen_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace norvane::platform::capture {
namespace {

namespace sound = audio::testing;

// Keeps every delivered float sample in storage allocated up front.
class Collector final : public StreamOutput {
 public:
  // Sized in full here so the callback never allocates; once the buffer is full, later deliveries
  // copy nothing.
  explicit Collector(std::size_t capacity) : samples_(capacity, 0.0f) {}

  void did_output_sample_buffer(const SampleBuffer& buffer, OutputType type) noexcept override {
    if (type != OutputType::Audio) return;
    auto list = buffer.audio_buffer_list();
    // Only a list holding exactly one buffer is used; anything else is dropped.
    if (!list || list->size() != 1) return;
    const AudioBufferView& view = (*list)[0];
    channels_.store(view.channels);
    // count_ is loaded and stored separately, not with fetch_add, which assumes a single
    // delivering thread. The store after the memcpy publishes the copied samples to samples() on
    // the test thread.
    const std::size_t at = count_.load();
    const std::size_t take =
        std::min<std::size_t>(view.byte_size / sizeof(float), samples_.size() - at);
    std::memcpy(samples_.data() + at, view.data, take * sizeof(float));
    count_.store(at + take);
  }

  // Covers only samples whose count was already stored, so the span never reaches memory still
  // being filled.
  std::span<const float> samples() const { return {samples_.data(), count_.load()}; }
  std::uint32_t channels() const { return channels_.load(); }

 private:
  std::vector<float> samples_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::uint32_t> channels_{0};
};

// Remembers when each delivery came and how many stereo frames it held.
class DeliveryLog final : public StreamOutput {
 public:
  void did_output_sample_buffer(const SampleBuffer& buffer, OutputType type) noexcept override {
    if (type != OutputType::Audio) return;
    auto list = buffer.audio_buffer_list();
    const std::size_t at = count_.load();
    // Logging stops at 4096 entries instead of growing, which keeps the callback free of
    // allocation.
    if (!list || list->size() != 1 || at == log_.size()) return;
    // Frames assume two float channels, byte_size / 8: for example, 3840 bytes is 480 frames, 10
    // ms at 48 kHz.
    log_[at] = {std::chrono::steady_clock::now(), (*list)[0].byte_size / (2 * sizeof(float))};
    count_.store(at + 1);
  }

  std::size_t deliveries() const { return count_.load(); }

  // The frames of the median wake-up: deliveries less than 3 ms apart came
  // in one. 0 when none came.
  std::size_t median_wake_up_frames() const {
    std::vector<std::size_t> wake_ups;
    for (std::size_t i = 0; i < count_.load(); ++i) {
      // A gap over 3 ms starts a new group. For example, 480-frame deliveries at 0, 1 and 2 ms and
      // then one at 100 ms give groups of 1440 and 480.
      if (i == 0 || log_[i].at - log_[i - 1].at > std::chrono::milliseconds(3)) {
        wake_ups.push_back(0);
      }
      wake_ups.back() += log_[i].frames;
    }
    if (wake_ups.empty()) return 0;
    // nth_element puts the value of rank size/2 in place without a full sort, so an even count
    // yields the higher of the two middle groups.
    std::nth_element(wake_ups.begin(), wake_ups.begin() + wake_ups.size() / 2, wake_ups.end());
    return wake_ups[wake_ups.size() / 2];
  }

 private:
  struct Delivery {
    std::chrono::steady_clock::time_point at;
    std::size_t frames = 0;
  };
  std::array<Delivery, 4096> log_{};
  std::atomic<std::size_t> count_{0};
};

// Stereo at 48 kHz, leaving out this process's own sound. Sizes used below follow from these
// values: 9600 floats is 100 ms and 96000 is one second.
StreamConfiguration audio_only() {
  StreamConfiguration configuration;
  configuration.captures_audio = true;
  configuration.excludes_current_process_audio = true;
  configuration.sample_rate = 48000;
  configuration.channel_count = 2;
  return configuration;
}

// Polls every 10 ms and returns either on success or after the limit without saying which, so
// callers assert on the state themselves.
void wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The 100 ms window of the capture where channel 0 is loudest.
std::span<const float> loudest_window(std::span<const float> stereo) {
  const std::size_t window = 9600;  // 100 ms of stereo samples
  // Starts from the first window, so a capture shorter than 9600 samples is returned whole.
  std::span<const float> best = stereo.first(std::min(window, stereo.size()));
  double best_level = -1.0;
  // Steps by whole windows without overlap, so a trailing partial window is never considered. The
  // level is the RMS over both interleaved channels.
  for (std::size_t at = 0; at + window <= stereo.size(); at += window) {
    const double level = sound::rms(stereo.subspan(at, window));
    if (level > best_level) {
      best_level = level;
      best = stereo.subspan(at, window);
    }
  }
  return best;
}

TEST(LinuxDisplays, ListsTheMonitorsOfTheSession) {
  // Without DISPLAY there is no X server to list.
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set";
  auto content = system_capture().current_shareable_content();
  ASSERT_TRUE(content.has_value()) << content.error();
  ASSERT_FALSE(content->displays.empty());
  std::set<std::uint32_t> ids;
  for (const Display& display : content->displays) {
    EXPECT_GT(display.width, 0u);
    EXPECT_GT(display.height, 0u);
    ids.insert(display.id);
  }
  // Display ids must be distinct: the set is as large as the list.
  EXPECT_EQ(ids.size(), content->displays.size());
}

TEST(LinuxDisplays, AnUnreachableDisplayIsAnError) {
  const char* saved = std::getenv("DISPLAY");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  // Points DISPLAY at a display number the test expects no server to answer.
  setenv("DISPLAY", ":9876", 1);
  auto content = system_capture().current_shareable_content();
  // Restored before any assertion, so a failed ASSERT cannot leave the altered value for later
  // tests.
  if (saved != nullptr) {
    setenv("DISPLAY", previous.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error(), "cannot open the X display :9876");
}

// Over SSH, in a service or on a Wayland session without X: the default
// output stays recordable through one stand-in display.
TEST(LinuxDisplays, WithoutADisplayOneStandInRemains) {
  // DISPLAY empty, then not set at all.
  const char* const values[] = {"", nullptr};
  // Both an empty and an unset DISPLAY are expected to give exactly one default-constructed
  // Display rather than an error.
  for (const char* value : values) {
    const char* saved = std::getenv("DISPLAY");
    const std::string previous = saved != nullptr ? saved : "";
    if (value != nullptr) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
    auto content = system_capture().current_shareable_content();
    if (saved != nullptr) {
      setenv("DISPLAY", previous.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    ASSERT_TRUE(content.has_value()) << content.error();
    EXPECT_EQ(content->displays, std::vector<Display>{Display{}});
  }
}

TEST(PulseCaptureStream, CapturesWhatTheDefaultSinkPlaysOnBothChannels) {
  if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  auto stream = system_capture().create_stream(ContentFilter{}, audio_only());
  ASSERT_TRUE(stream.has_value()) << stream.error();
  // Room for four seconds of 48 kHz stereo floats.
  auto collector = std::make_unique<Collector>(48000 * 2 * 4);
  Collector* seen = collector.get();
  // The stream takes ownership; seen stays valid only while the stream lives.
  ASSERT_TRUE((*stream)->add_stream_output(std::move(collector), OutputType::Audio));
  // Stopping before starting gives an empty result, and so does a second start while running.
  EXPECT_FALSE((*stream)->stop_capture().has_value());
  ASSERT_TRUE((*stream)->start_capture());
  EXPECT_FALSE((*stream)->start_capture().has_value());
  { sound::TonePlayer tone("norvane_null", 1250.0, 0.4, 0.6); }
  // Waits up to three seconds for one second of stereo samples.
  wait_for([&] { return seen->samples().size() >= 48000 * 2; }, std::chrono::seconds(3));
  ASSERT_TRUE((*stream)->stop_capture());
  EXPECT_EQ(seen->channels(), 2u);
  const auto window = loudest_window(seen->samples());
  ASSERT_EQ(window.size(), 9600u);
  for (std::uint32_t ch = 0; ch < 2; ++ch) {
    const auto channel = sound::channel_of(window, 2, ch);
    EXPECT_NEAR(sound::dominant_frequency(channel, 48000.0), 1250.0, 5.0) << "channel " << ch;
    // A sine of amplitude 0.4 has RMS 0.4/√2 ≈ 0.283, so each channel must carry the tone at full
    // level, within 0.03.
    EXPECT_NEAR(sound::rms(channel), 0.4 / std::sqrt(2.0), 0.03) << "channel " << ch;
  }
  // Pausing and resuming stop and start the same stream again.
  EXPECT_TRUE((*stream)->start_capture());
  EXPECT_TRUE((*stream)->stop_capture());
}

TEST(PulseCaptureStream, FollowsTheDefaultSinkAndReportsALostServerOnce) {
  if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (!std::getenv("NORVANE_SOURCE_DIR")) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
  auto sandbox = sound::PrivateSandbox::start("capture-follow");
  ASSERT_NE(sandbox, nullptr);
  // A second sink in the private sandbox to switch the default to later.
  ASSERT_EQ(sound::pactl("load-module module-null-sink sink_name=second rate=48000 channels=2"), 0);

  auto stream = system_capture().create_stream(ContentFilter{}, audio_only());
  ASSERT_TRUE(stream.has_value()) << stream.error();
  auto collector = std::make_unique<Collector>(48000 * 2 * 10);
  Collector* seen = collector.get();
  ASSERT_TRUE((*stream)->add_stream_output(std::move(collector), OutputType::Audio));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE((*stream)->start_capture());
  { sound::TonePlayer tone("norvane_null", 700.0, 0.4, 0.4); }
  // before marks where the first sink's samples end; later checks use only the samples before it
  // and those after switched.
  const std::size_t before = seen->samples().size();
  ASSERT_EQ(sound::pactl("set-default-sink second"), 0);
  // Gives the stream a second to follow the new default sink before the second tone plays.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const std::size_t switched = seen->samples().size();
  { sound::TonePlayer tone("second", 1500.0, 0.4, 0.4); }
  // Waits for at least 100 ms of stereo samples past the switch point.
  wait_for([&] { return seen->samples().size() >= switched + 9600; }, std::chrono::seconds(3));
  const auto all = seen->samples();
  EXPECT_NEAR(sound::dominant_frequency(sound::channel_of(loudest_window(all.first(before)), 2, 0),
                                        48000.0),
              700.0, 5.0);
  const auto after = loudest_window(all.subspan(switched));
  EXPECT_NEAR(sound::dominant_frequency(sound::channel_of(after, 2, 0), 48000.0), 1500.0, 5.0);
  // The overall level must stay above 0.2, close to the tone's 0.283 RMS.
  EXPECT_GT(sound::rms(after), 0.2);

  // The server is stopped while capturing; 300 ms later stderr must hold exactly one line, which
  // starts with the loss message.
  sandbox->stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.starts_with("Norvane: system audio capture lost the sound server: ")) << err;
}

// A recording asks for longer deliveries than the live stream: the server
// gathers its audio and the capture thread wakes once per interval.
TEST(PulseCaptureStream, HandsAudioOverOncePerDeliveryInterval) {
  if (!sound::shared_sandbox_available()) GTEST_SKIP() << "PULSE_SERVER is not set";
  if (!std::getenv("NORVANE_SOURCE_DIR")) GTEST_SKIP() << "NORVANE_SOURCE_DIR is not set";
  auto sandbox = sound::PrivateSandbox::start("capture-interval");
  ASSERT_NE(sandbox, nullptr);
  // Played by the server itself, which asks the sink for no latency of its
  // own: the monitor's pace is the capture's.
  ASSERT_EQ(sound::pactl("load-module module-sine sink=norvane_null frequency=900"), 0);
  struct Case {
    std::chrono::milliseconds interval;
    std::size_t at_least;  // frames handed over in the median wake-up
    std::size_t at_most;
  };
  // One at a time: the monitor runs at the shortest interval asked of it.
  for (const Case c : {Case{std::chrono::milliseconds(10), 1, 1440},
                       Case{std::chrono::milliseconds(100), 2880, 9600}}) {
    SCOPED_TRACE(std::to_string(c.interval.count()) + " ms");
    StreamConfiguration configuration = audio_only();
    configuration.audio_delivery_interval = c.interval;
    auto stream = system_capture().create_stream(ContentFilter{}, configuration);
    ASSERT_TRUE(stream.has_value()) << stream.error();
    auto log = std::make_unique<DeliveryLog>();
    const DeliveryLog* seen = log.get();
    ASSERT_TRUE((*stream)->add_stream_output(std::move(log), OutputType::Audio));
    ASSERT_TRUE((*stream)->start_capture());
    // Waits up to three seconds for the first delivery, then records 1.5 s more before stopping.
    wait_for([&] { return seen->deliveries() > 0; }, std::chrono::seconds(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE((*stream)->stop_capture());
    // The median keeps a single long first or last wake-up from deciding the result.
    EXPECT_GE(seen->median_wake_up_frames(), c.at_least);
    EXPECT_LE(seen->median_wake_up_frames(), c.at_most);
  }
  StreamConfiguration none = audio_only();
  // A zero delivery interval is refused when the stream is created, not when it starts.
  none.audio_delivery_interval = std::chrono::milliseconds(0);
  auto refused = system_capture().create_stream(ContentFilter{}, none);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid audio configuration");
}

}  // namespace
}  // namespace norvane::platform::capture
