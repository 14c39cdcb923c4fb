/*
 * Tests MicrophoneSource against a scripted fake audio system. The fixture's script sets the
 * devices, the default device, the format the unit delivers, the steps that fail and any
 * per-buffer byte size changes, and the fake logs every call it receives as a string. A source is
 * made from a probed pipeline and a config holding an optional device id, a voice-processing flag
 * and an optional delivery interval. Creation tests compare error texts, the call log and the
 * counts of created and disposed units. Cycle tests make the fake unit render n frames and then
 * inspect the blocks the probe received. Because take moves the pipeline out, each creation needs
 * a fresh probed pipeline.
 */
#include "core_engine/src/sources/microphone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_engine/tests/sources/pipeline_probe.h"
#include "platform/audio/testing/fake_audio_system.h"

namespace norvane::engine {
namespace {

namespace audio = platform::audio;
using audio::SampleFormat;
using audio::StreamFormat;
using audio::testing::FakeAudioSystem;
using audio::testing::FakeStep;
using testing::make_probed_pipeline;

// Two devices, with 3 as the default. Individual tests edit this script before creating a source.
class MicrophoneTest : public ::testing::Test {
 protected:
  MicrophoneTest() {
    system.script().devices = {{3, "Built-in Microphone"}, {7, "USB Headset"}};
    system.script().default_device = 3;
  }

  // Consumes the fixture's pipeline through take, so a second create in the same test must first
  // reassign probed.
  std::expected<MicrophoneSource, MicrophoneError> create(MicrophoneConfig config) {
    return MicrophoneSource::create(probed.take(), config, system);
  }

  // A running source on the double, ready for cycles.
  MicrophoneSource running(MicrophoneConfig config = {std::nullopt, true}) {
    // The default config asks for the default device with voice processing on. The streamed error
    // text is evaluated only if the check fails.
    auto source = create(config);
    EXPECT_TRUE(source.has_value()) << source.error().message();
    EXPECT_TRUE(source->start().has_value());
    return std::move(*source);
  }

  FakeAudioSystem system;
  testing::ProbedPipeline probed = make_probed_pipeline();
};

TEST_F(MicrophoneTest, ListsDevicesWithFallbackNamesAndTheDefault) {
  // Device 42 has no name, so it is listed under a built name. Order follows the device list, and
  // only the default, 7, is marked.
  system.script().devices = {{3, "Built-in Microphone"}, {42, std::nullopt}, {7, "USB Headset"}};
  system.script().default_device = 7;
  EXPECT_EQ(list_mics(system), (std::vector<MicInfo>{{"Built-in Microphone", 3, false},
                                                     {"Audio Device 42", 42, false},
                                                     {"USB Headset", 7, true}}));

  system.script().default_device = std::nullopt;
  for (const MicInfo& mic : list_mics(system)) EXPECT_FALSE(mic.is_default);

  // A failing device query yields an empty list rather than an error.
  system.script().device_list_fails = true;
  EXPECT_TRUE(list_mics(system).empty());
}

// One creation case. The script hook edits a copy of the fixture's script held by a fresh fake,
// and an empty text means creation is expected to succeed.
struct CreationFailure {
  const char* label;
  MicrophoneConfig config;
  std::function<void(FakeAudioSystem::Script&)> script;
  std::string text;
};

TEST_F(MicrophoneTest, CreationFailuresCarryTheirTexts) {
  const std::vector<CreationFailure> cases = {
      {"vpio with a device",
       {7, true},
       [](auto&) {},
       "invalid microphone config: device_id is not supported when vpio_enabled=true; disable "
       "VPIO to select an explicit input device"},
      {"no default input",
       {std::nullopt, false},
       [](auto& s) { s.default_device = std::nullopt; },
       "driver error: no default input device"},
      {"I16 delivered",
       {std::nullopt, true},
       [](auto& s) {
         s.delivered = StreamFormat{48000, 1, SampleFormat::I16, true, true};
       },
       "driver error: unsupported input sample format from driver: I16"},
      {"I32 delivered",
       {7, false},
       [](auto& s) {
         s.delivered = StreamFormat{48000, 2, SampleFormat::I32, true, true};
       },
       "driver error: unsupported input sample format from driver: I32"},
      {"I24 delivered",
       {7, false},
       [](auto& s) {
         s.delivered = StreamFormat{44100, 1, SampleFormat::I24, true, true};
       },
       "driver error: unsupported input sample format from driver: I24"},
      {"I8 delivered",
       {std::nullopt, false},
       [](auto& s) {
         s.delivered = StreamFormat{8000, 1, SampleFormat::I8, true, true};
       },
       "driver error: unsupported input sample format from driver: I8"},
      {"planar stereo refused by the platform",
       {std::nullopt, true},
       [](auto& s) {
         s.delivered = StreamFormat{48000, 2, SampleFormat::F32, false, true};
       },
       "driver error: per-channel input is only supported with one channel"},
      {"unsupported channel count reaches the converter only per cycle",
       {std::nullopt, true},
       [](auto& s) {
         s.delivered = StreamFormat{48000, 6, SampleFormat::F32, true, true};
       },
       ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own fake, copied from the fixture's script, and its own pipeline. This
    // keeps script edits and consumed pipelines from carrying over between cases.
    FakeAudioSystem fresh;
    fresh.script() = system.script();
    c.script(fresh.script());
    auto source = MicrophoneSource::create(make_probed_pipeline().take(), c.config, fresh);
    if (c.text.empty()) {
      EXPECT_TRUE(source.has_value()) << c.label;
      continue;
    }
    ASSERT_FALSE(source.has_value()) << c.label;
    EXPECT_EQ(source.error().message(), c.text) << c.label;
    // Every unit created along a failing path must be disposed by the time the error is returned.
    EXPECT_EQ(fresh.units_disposed(), fresh.units_created()) << c.label;
  }
}

TEST_F(MicrophoneTest, EveryFailingStepEndsCreationAsADriverErrorExceptTheIgnoredOnes) {
  const FakeStep steps[] = {FakeStep::FindComponent,      FakeStep::NewInstance,
                            FakeStep::Initialize,         FakeStep::EnableIo,
                            FakeStep::SetCurrentDevice,   FakeStep::SetStreamFormat,
                            FakeStep::GetStreamFormat,    FakeStep::SetVoiceProcessingProperty,
                            FakeStep::MakeBufferList,     FakeStep::SetInputCallback,
                            FakeStep::SetDeliveryInterval};
  for (const bool vpio : {true, false}) {
    for (const FakeStep step : steps) {
      FakeAudioSystem fresh;
      fresh.script() = system.script();
      // This text comes back verbatim after the driver error prefix, as checked below.
      fresh.script().failures[step] = "status 'fail' (1718378860)";
      auto source = MicrophoneSource::create(
          make_probed_pipeline().take(),
          {vpio ? std::nullopt : std::optional<std::uint32_t>(7), vpio}, fresh);
      const auto label = ::testing::Message()
                         << "vpio=" << vpio << " step=" << static_cast<int>(step);
      // The voice-processing path ignores I/O enabling, the format request and its properties;
      // the hardware path never sets voice-processing properties.
      const bool ignored =
          (vpio && (step == FakeStep::EnableIo || step == FakeStep::SetStreamFormat ||
                    step == FakeStep::SetVoiceProcessingProperty)) ||
          (vpio && step == FakeStep::SetCurrentDevice) ||
          (!vpio && step == FakeStep::SetVoiceProcessingProperty);
      if (ignored) {
        EXPECT_TRUE(source.has_value()) << label;
        continue;
      }
      ASSERT_FALSE(source.has_value()) << label;
      EXPECT_EQ(source.error().kind, MicrophoneError::Kind::Driver) << label;
      EXPECT_EQ(source.error().message(), "driver error: status 'fail' (1718378860)") << label;
      EXPECT_EQ(fresh.units_disposed(), fresh.units_created()) << label;
      // A unit that was initialized is uninitialized before it goes.
      const auto& calls = fresh.calls();
      // Initialize counts as done only when it was logged and was not the failing step, because a
      // failed initialize may still appear in the log. For voice processing, a failure at
      // SetDeliveryInterval comes after initialize in the order below, so uninitialize must be
      // logged; a failure at FindComponent must not log it.
      const bool initialized = std::find(calls.begin(), calls.end(), "initialize") != calls.end() &&
                               step != FakeStep::Initialize;
      EXPECT_EQ(std::find(calls.begin(), calls.end(), "uninitialize") != calls.end(), initialized)
          << label;
    }
  }
}

TEST_F(MicrophoneTest, VoiceProcessingCreationFollowsTheUnitSteps) {
  auto source = create({std::nullopt, true});
  ASSERT_TRUE(source.has_value()) << source.error().message();
  // The default script delivers 48 kHz mono F32. The source reports that as its input format and
  // the master format as its output.
  EXPECT_EQ(source->input_format(), (AudioFormat{48000, 1, SampleType::F32}));
  EXPECT_EQ(source->output_format(), kMasterFormat);
  // On this path, initialize comes before the I/O, interval, format and property calls. The 10 ms
  // interval is what the unit gets when the config names none.
  const std::vector<std::string> expected = {
      "find_component voice_processing",
      "new_instance",
      "initialize",
      "enable_io input 1",
      "enable_io output 0",
      "set_delivery_interval 10 ms",
      "set_stream_format 48000 1 F32 interleaved",
      "set_property bypass input 0",
      "set_property bypass output 0",
      "set_property agc input 0",
      "set_property agc output 0",
      "set_property ducking input 10",
      "set_property ducking output 10",
      "set_property mute_output input 0",
      "set_property mute_output output 0",
      "make_input_buffer_list",
      "set_input_callback",
  };
  EXPECT_EQ(system.calls(), expected);
  EXPECT_EQ(system.unit()->kind(), audio::UnitKind::VoiceProcessing);
}

TEST_F(MicrophoneTest, HardwareUnitIsBoundToTheChosenOrDefaultDevice) {
  {
    // Device 7 is named explicitly. The block scope ends this source before the second one is
    // made.
    auto source = create({7, false});
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(system.unit()->kind(), audio::UnitKind::Hardware);
    EXPECT_EQ(system.unit()->current_device(), 7u);
  }
  // The first create consumed the pipeline, so a new one is needed. With no device named, the unit
  // binds to the script's default, 3.
  probed = make_probed_pipeline();
  auto source = create({std::nullopt, false});
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(system.unit()->current_device(), 3u);
}

TEST_F(MicrophoneTest, TheUnitGathersInputForTheConfiguredInterval) {
  for (const bool vpio : {true, false}) {
    probed = make_probed_pipeline();
    // The third config field sets the delivery interval, and both unit kinds must pass it on to
    // the unit.
    auto source = create({std::nullopt, vpio, std::chrono::milliseconds(100)});
    ASSERT_TRUE(source.has_value()) << source.error().message();
    EXPECT_EQ(system.unit()->delivery_interval(), std::chrono::milliseconds(100)) << vpio;
  }
}

TEST_F(MicrophoneTest, InputFormatRoundsTheDeliveredRate) {
  // A fractional delivered rate is rounded: 44099.5 becomes 44100.
  system.script().delivered = StreamFormat{44099.5, 2, SampleFormat::F32, true, true};
  auto source = create({std::nullopt, true});
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->input_format(), (AudioFormat{44100, 2, SampleType::F32}));
}

TEST_F(MicrophoneTest, MonoAt48kIsDuplicatedIntoBothChannels) {
  MicrophoneSource source = running();
  auto* unit = system.unit();
  // Each 512-frame cycle yields one block of 512 x 2 = 1024 samples, with every mono sample
  // written to both left and right.
  ASSERT_EQ(unit->cycle(512), 0);
  ASSERT_EQ(unit->cycle(512), 0);
  const auto& samples = probed.probe->samples();
  EXPECT_EQ(probed.probe->block_sizes(), (std::vector<std::size_t>{1024, 1024}));
  ASSERT_EQ(samples.size(), 2048u);
  const auto& signal = system.script().signal;
  for (std::size_t i = 0; i < 1024; ++i) {
    EXPECT_EQ(samples[2 * i], signal(i, 0)) << i;
    EXPECT_EQ(samples[2 * i + 1], signal(i, 0)) << i;
  }
}

TEST_F(MicrophoneTest, MonoAt44100GivesEmptyBlocksUntilAChunkAccumulates) {
  // At 44.1 kHz the converter holds input back. After the first 512 frames it emits an empty
  // block. After 1024 frames it emits about 1024 x 48000 / 44100 = 1114.6 frames, so 1114 or 1115
  // depending on rounding, times two channels.
  system.script().delivered = StreamFormat{44100, 1, SampleFormat::F32, true, true};
  MicrophoneSource source = running();
  ASSERT_EQ(system.unit()->cycle(512), 0);
  ASSERT_EQ(system.unit()->cycle(512), 0);
  const auto& sizes = probed.probe->block_sizes();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], 0u);
  EXPECT_TRUE(sizes[1] == 1114 * 2 || sizes[1] == 1115 * 2) << sizes[1];
}

TEST_F(MicrophoneTest, PerChannelBuffersAreInterleaved) {
  system.script().delivered = StreamFormat{48000, 2, SampleFormat::F32, false, true};
  // Multichannel per-channel input is refused unless this flag is set, as the planar stereo
  // creation case shows.
  system.script().allow_multichannel_per_channel = true;
  MicrophoneSource source = running();
  ASSERT_EQ(system.unit()->cycle(256), 0);
  const auto& samples = probed.probe->samples();
  ASSERT_EQ(samples.size(), 512u);
  const auto& signal = system.script().signal;
  // The two per-channel buffers come out interleaved: even indices hold channel 0 and odd indices
  // hold channel 1.
  for (std::size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(samples[2 * i], signal(i, 0)) << i;
    EXPECT_EQ(samples[2 * i + 1], signal(i, 1)) << i;
  }

  // A channel buffer one sample short leaves an odd count: the converter
  // refuses it and the cycle is lost.
  system.script().byte_size_delta = {0, -4};
  ASSERT_EQ(system.unit()->cycle(256), 0);
  // The shortened buffer leaves 256 + 255 = 511 samples. The second cycle therefore adds no block,
  // and the count stays at one.
  EXPECT_EQ(probed.probe->block_sizes().size(), 1u);
}

TEST_F(MicrophoneTest, PlanarMonoIsDuplicated) {
  system.script().delivered = StreamFormat{48000, 1, SampleFormat::F32, false, true};
  MicrophoneSource source = running();
  // 100 frames of a single planar channel give 200 samples. The last frame, 99, fills indices 198
  // and 199.
  ASSERT_EQ(system.unit()->cycle(100), 0);
  const auto& samples = probed.probe->samples();
  ASSERT_EQ(samples.size(), 200u);
  EXPECT_EQ(samples[198], system.script().signal(99, 0));
  EXPECT_EQ(samples[199], system.script().signal(99, 0));
}

TEST_F(MicrophoneTest, CyclesThatCannotBeTrustedAreDroppedOrReported) {
  MicrophoneSource source = running();
  auto* unit = system.unit();

  // Byte size not matching n x channels x 4: dropped, success reported.
  for (const std::int32_t delta : {-4, 4, -2048}) {
    system.script().byte_size_delta = {delta};
    EXPECT_EQ(unit->cycle(512), 0);
  }
  EXPECT_TRUE(probed.probe->block_sizes().empty());
  system.script().byte_size_delta.clear();

  // A failing render is the callback's status.
  system.script().render_status = audio::testing::kFakeRenderFailure;
  EXPECT_EQ(unit->cycle(512), audio::testing::kFakeRenderFailure);
  system.script().render_status.reset();

  // So is a format that cannot be re-read when the cycle size changes.
  system.script().failures[FakeStep::GetStreamFormat] = "gone";
  // A 300-frame cycle differs from the earlier 512, so the source re-reads the stream format. That
  // read fails, its failure becomes the cycle's status, and no block is produced.
  EXPECT_EQ(unit->cycle(300), audio::kStatusFormatUnavailable);
  system.script().failures.clear();
  EXPECT_TRUE(probed.probe->block_sizes().empty());

  // A larger cycle than the device's buffer size resizes the buffers.
  EXPECT_EQ(unit->cycle(2048), 0);
  // 2048 frames x 2 channels gives 4096 samples in one block.
  EXPECT_EQ(probed.probe->block_sizes(), (std::vector<std::size_t>{4096}));
}

TEST_F(MicrophoneTest, SixChannelDeviceLosesEveryCycleInTheConverter) {
  system.script().delivered = StreamFormat{48000, 6, SampleFormat::F32, true, true};
  MicrophoneSource source = running();
  // Creation succeeds for six channels, and each cycle still returns 0. The converter rejects
  // every block, so the probe sees nothing, not even an empty block.
  EXPECT_EQ(system.unit()->cycle(128), 0);
  EXPECT_TRUE(probed.probe->block_sizes().empty());
}

TEST_F(MicrophoneTest, StartStopAndReleaseDriveTheUnit) {
  auto source = create({std::nullopt, true});
  ASSERT_TRUE(source.has_value());
  auto* unit = system.unit();
  // Before start, the fake runs no cycle and returns no status.
  EXPECT_FALSE(unit->cycle(64).has_value());  // not running: no cycles
  ASSERT_TRUE(source->start().has_value());
  // Starting twice and stopping twice both succeed.
  ASSERT_TRUE(source->start().has_value());
  EXPECT_TRUE(unit->running());
  ASSERT_TRUE(source->stop().has_value());
  ASSERT_TRUE(source->stop().has_value());
  EXPECT_FALSE(unit->running());

  system.script().failures[FakeStep::Start] = "cannot start";
  auto failed = source->start();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "driver error: cannot start");
  // Assigning replaces the whole failure map, so Start no longer fails.
  system.script().failures = {{FakeStep::Stop, "cannot stop"}};
  EXPECT_EQ(source->stop().error().message(), "driver error: cannot stop");
  system.script().failures.clear();

  const std::size_t before = system.calls().size();
  { MicrophoneSource released = std::move(*source); }
  EXPECT_EQ(system.unit(), nullptr);
  const std::vector<std::string> tail(system.calls().begin() + static_cast<std::ptrdiff_t>(before),
                                      system.calls().end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"stop", "uninitialize", "set_input_callback", "dispose"}));
}

}  // namespace
}  // namespace norvane::engine
