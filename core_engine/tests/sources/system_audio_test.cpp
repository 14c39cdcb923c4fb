/*
 * Exercises the system-audio source against a scripted fake capture system, with a probed pipeline
 * standing in for the engine: display listing, creation errors and their texts, the stream
 * configuration it asks for, start and stop failures, and which delivered buffers reach the
 * pipeline. The fixture sets the fake's script before any create call, and each create consumes
 * the probed pipeline through take(), so `probed` is replaced before every further create. The
 * probe stays readable after its pipeline is moved into a source. A final table test drives
 * `normalize_audio_buffers_into_scratch` directly, case by case, on one reused output vector.
 */
#include "core_engine/src/sources/system_audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "core_engine/tests/sources/pipeline_probe.h"
#include "platform/capture/testing/fake_capture_system.h"

namespace norvane::engine {
namespace {

namespace capture = platform::capture;
using capture::AudioBufferView;
using capture::OutputType;
using capture::testing::FakeCaptureSystem;
using capture::testing::FakeSampleBuffer;
using testing::make_probed_pipeline;

class SystemAudioTest : public ::testing::Test {
 protected:
  SystemAudioTest() {
    // The listing test below expects the first scripted display to be the default, and a create
    // call without an id picks it.
    system.script().displays = {{69733248, 2560, 1600}, {724042646, 1920, 1080}};
  }

  std::expected<SystemAudioSource, SystemAudioError> create(std::optional<std::uint32_t> id) {
    return SystemAudioSource::create(probed.take(), id, system);
  }

  FakeCaptureSystem system;
  testing::ProbedPipeline probed = make_probed_pipeline();
};

AudioBufferView view_of(const std::vector<float>& samples, std::uint32_t channels) {
  // The byte size is the sample count times 4. For example, 4 floats give 16 bytes.
  return {channels, samples.data(), static_cast<std::uint32_t>(samples.size() * sizeof(float))};
}

TEST_F(SystemAudioTest, ListsDisplaysWithTheFirstAsDefault) {
  EXPECT_EQ(list_displays(system),
            (std::vector<DisplayInfo>{{"Display 69733248", 69733248, 2560, 1600, true},
                                      {"Display 724042646", 724042646, 1920, 1080, false}}));
  // A content failure gives an empty listing rather than an error.
  system.script().content_failure =
      "The user declined TCCs for application, window, display capture";
  EXPECT_TRUE(list_displays(system).empty());
}

TEST_F(SystemAudioTest, CreationFailuresCarryTheirTexts) {
  struct Case {
    const char* label;
    std::optional<std::uint32_t> id;
    std::function<void(FakeCaptureSystem::Script&)> script;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no display", std::nullopt, [](auto& s) { s.displays.clear(); },
       "no displays are available for system audio capture"},
      {"unknown id", 7, [](auto&) {}, "display with id 7 was not found"},
      {"unknown id without displays", 7, [](auto& s) { s.displays.clear(); },
       "display with id 7 was not found"},
      {"content unavailable", std::nullopt, [](auto& s) { s.content_failure = "no session"; },
       "driver error: no session"},
      {"stream refused", std::nullopt, [](auto& s) { s.create_failure = "no server"; },
       "driver error: no server"},
      {"handler refused", std::nullopt, [](auto& s) { s.add_output_failure = "refused"; },
       "driver error: failed to register ScreenCaptureKit audio output handler"},
  };
  for (const auto& c : cases) {
    FakeCaptureSystem fresh;
    fresh.script() = system.script();
    c.script(fresh.script());
    auto source = SystemAudioSource::create(make_probed_pipeline().take(), c.id, fresh);
    ASSERT_FALSE(source.has_value()) << c.label;
    EXPECT_EQ(source.error().message(), c.text) << c.label;
    EXPECT_EQ(fresh.stream(), nullptr) << c.label;
  }
}

TEST_F(SystemAudioTest, StreamIsAudioOnlyInTheMasterFormatOverTheChosenDisplay) {
  {
    auto source = create(std::nullopt);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->display_id(), 69733248u);
    EXPECT_EQ(source->input_format(), kMasterFormat);
    EXPECT_EQ(source->output_format(), kMasterFormat);
    const auto* stream = system.stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->filter().display, (capture::Display{69733248, 2560, 1600}));
    EXPECT_TRUE(stream->filter().excluded_windows.empty());
    EXPECT_TRUE(stream->configuration().captures_audio);
    EXPECT_TRUE(stream->configuration().excludes_current_process_audio);
    EXPECT_EQ(stream->configuration().sample_rate, 48000u);
    EXPECT_EQ(stream->configuration().channel_count, 2u);
    EXPECT_EQ(stream->configuration().audio_delivery_interval, kLiveDeliveryInterval);
    EXPECT_EQ(stream->output_count(), 1u);
  }
  // The stream exists only while its source does, and leaving the block destroys the source.
  EXPECT_EQ(system.stream(), nullptr);  // released with the source
  probed = make_probed_pipeline();
  auto source = create(724042646);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(system.stream()->filter().display.id, 724042646u);
  probed = make_probed_pipeline();
  // An optional fourth argument replaces `kLiveDeliveryInterval` as the audio delivery interval.
  auto gathering = SystemAudioSource::create(probed.take(), std::nullopt, system,
                                             std::chrono::milliseconds(100));
  ASSERT_TRUE(gathering.has_value());
  EXPECT_EQ(system.stream()->configuration().audio_delivery_interval,
            std::chrono::milliseconds(100));
}

TEST_F(SystemAudioTest, StartAndStopReportTheFrameworkFailures) {
  auto source = create(std::nullopt);
  ASSERT_TRUE(source.has_value());
  ASSERT_TRUE(source->start().has_value());
  EXPECT_TRUE(system.stream()->capturing());
  ASSERT_TRUE(source->stop().has_value());
  EXPECT_FALSE(system.stream()->capturing());
  // Failures scripted in the fake come back with the "driver error: " prefix, on both start and
  // stop.
  system.script().start_failure = "The stream is already capturing";
  EXPECT_EQ(source->start().error().message(), "driver error: The stream is already capturing");
  system.script().stop_failure = "The stream is not capturing";
  EXPECT_EQ(source->stop().error().message(), "driver error: The stream is not capturing");
}

TEST_F(SystemAudioTest, DeliveredBuffersReachThePipelineAsStereo) {
  auto source = create(std::nullopt);
  ASSERT_TRUE(source.has_value());
  auto* stream = system.stream();
  const auto& probe = *probed.probe;

  const std::vector<float> stereo = {0.1f, -0.1f, 0.2f, -0.2f};
  stream->deliver(FakeSampleBuffer({view_of(stereo, 2)}), OutputType::Audio);
  EXPECT_EQ(probe.samples(), stereo);

  // Only audio, readable, 4-byte sized and aligned buffers are handled.
  stream->deliver(FakeSampleBuffer({view_of(stereo, 2)}), OutputType::Screen);
  stream->deliver(FakeSampleBuffer::unreadable(), OutputType::Audio);
  alignas(8) unsigned char bytes[20] = {};
  stream->deliver(FakeSampleBuffer({{2, bytes + 1, 16}}), OutputType::Audio);
  stream->deliver(FakeSampleBuffer({{2, bytes, 6}}), OutputType::Audio);
  stream->deliver(FakeSampleBuffer({{1, bytes, 8}, {1, bytes + 10, 8}}), OutputType::Audio);
  stream->deliver(FakeSampleBuffer(std::vector<AudioBufferView>{}),
                  OutputType::Audio);  // no buffer: nothing to hand on
  stream->deliver(FakeSampleBuffer({{2, nullptr, 0}}), OutputType::Audio);
  EXPECT_EQ(probe.block_sizes().size(), 1u);

  // Planar mono pair: left from the first, right from the second.
  const std::vector<float> left = {1, 2, 3};
  const std::vector<float> right = {4, 5, 6};
  // A second view reporting 0 channels is still taken as mono. Its samples start at index 4 of the
  // probe, after the two earlier frames.
  stream->deliver(FakeSampleBuffer({view_of(left, 1), view_of(right, 0)}), OutputType::Audio);
  EXPECT_EQ(std::vector<float>(probe.samples().begin() + 4, probe.samples().end()),
            (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

TEST_F(SystemAudioTest, ADeliveryDuringAnotherIsDroppedNotWaitedFor) {
  auto source = create(std::nullopt);
  ASSERT_TRUE(source.has_value());
  auto* stream = system.stream();
  auto& probe = *probed.probe;
  const std::vector<float> first = {0.5f, 0.5f};
  const std::vector<float> nested = {0.9f, 0.9f};
  int nested_calls = 0;
  // `on_block` runs while the source is still handing the first block on. The nested delivery must
  // return at once and be discarded, so the probe holds only `first`.
  probe.on_block = [&] {
    // The first block is still being handled when the second arrives.
    if (nested_calls++ == 0) {
      stream->deliver(FakeSampleBuffer({view_of(nested, 2)}), OutputType::Audio);
    }
  };
  stream->deliver(FakeSampleBuffer({view_of(first, 2)}), OutputType::Audio);
  EXPECT_EQ(probe.samples(), first);
  EXPECT_EQ(nested_calls, 1);
  // Once the first is done the handler takes buffers again.
  stream->deliver(FakeSampleBuffer({view_of(nested, 2)}), OutputType::Audio);
  EXPECT_EQ(probe.block_sizes().size(), 2u);
}

// The normalization table.
struct NormalizeCase {
  const char* label;
  // Each view is a run of samples plus the channel count it reports.
  std::vector<std::pair<std::vector<float>, std::uint32_t>> views;
  std::uint32_t target;
  std::vector<float> expected;
};

std::vector<float> iota_of(std::size_t n, float start) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(NormalizeAudioBuffers, FollowsTheTable) {
  // Two 480-frame planes with different ranges, so every interleaved pair shows which plane each
  // sample came from.
  const auto planar_left = iota_of(480, 0.0f);
  const auto planar_right = iota_of(480, 1000.0f);
  std::vector<float> planar_expected;
  for (std::size_t i = 0; i < 480; ++i) {
    planar_expected.push_back(planar_left[i]);
    planar_expected.push_back(planar_right[i]);
  }
  // 940 samples are 470 stereo frames. The shorter right plane limits the output length.
  std::vector<float> short_expected(planar_expected.begin(), planar_expected.begin() + 940);
  // Two frames of six channels. Only the first two channels of each frame are kept: {1, 2} and {7,
  // 8}.
  const std::vector<float> six = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  // From the table: mono is copied to each output channel; a trailing partial frame is dropped (5
  // samples give 2 stereo frames); extra channels come from the first view's sample; views past
  // the target count are ignored; any empty view, a zero target, or no views all give empty
  // output.
  const std::vector<NormalizeCase> cases = {
      {"interleaved mono", {{{0.1f, 0.2f}, 1}}, 2, {0.1f, 0.1f, 0.2f, 0.2f}},
      {"mono with 0 channels", {{{0.1f, 0.2f}, 0}}, 2, {0.1f, 0.1f, 0.2f, 0.2f}},
      {"six channels", {{six, 6}}, 2, {1, 2, 7, 8}},
      {"stereo partial frame ignored", {{{1, 2, 3, 4, 5}, 2}}, 2, {1, 2, 3, 4}},
      {"stereo to three targets keeps two", {{{1, 2, 3, 4}, 2}}, 3, {1, 2, 3, 4}},
      {"mono to three targets", {{{1, 2}, 1}}, 3, {1, 1, 1, 2, 2, 2}},
      {"planar pair", {{planar_left, 1}, {planar_right, 1}}, 2, planar_expected},
      {"planar pair of unequal lengths",
       {{planar_left, 1}, {iota_of(470, 1000.0f), 1}},
       2,
       short_expected},
      {"planar single buffer", {{{1, 2, 3}, 1}}, 2, {1, 1, 2, 2, 3, 3}},
      {"views completed with the first sample",
       {{{1, 2}, 1}, {{10, 20}, 1}},
       3,
       {1, 10, 1, 2, 20, 2}},
      {"views beyond the target ignored", {{{1, 2}, 1}, {{3, 4}, 1}, {{5, 6}, 1}}, 2, {1, 3, 2, 4}},
      {"stereo view then mono view", {{{1, 2, 3, 4}, 2}, {{9, 8}, 1}}, 3, {1, 2, 9, 3, 4, 8}},
      {"one empty view of several", {{{1, 2}, 1}, {{}, 1}}, 2, {}},
      {"target zero", {{{1, 2}, 1}}, 0, {}},
      {"no views", {}, 2, {}},
  };
  // Starting with a stale value shows that the function clears `out` before writing. The vector is
  // reused across every case.
  std::vector<float> out = {42.0f};  // cleared first
  for (const auto& c : cases) {
    std::vector<BufferView> views;
    for (const auto& [samples, channels] : c.views) views.push_back({samples, channels});
    normalize_audio_buffers_into_scratch(views, c.target, out);
    EXPECT_EQ(out, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace norvane::engine
