/*
 * Checks MasterFormatConverter, SincResampler and convert_f32_to_i16 against worked cases: channel
 * mapping at equal rates, error kinds and texts at creation and on every convert, resampling in
 * whole 1024-frame chunks with output independent of how the input is cut, and the frequency,
 * level, SNR and alias rejection of converted sine waves. The signal checks use a least-squares
 * sine fit and zero-crossing timing, applied to a span past the filter's start-up.
 */
#include "core_engine/src/converter/converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace norvane::engine {
namespace {

constexpr AudioFormat kMono48{48000, 1, SampleType::F32};
constexpr AudioFormat kMono44{44100, 1, SampleType::F32};

// Each frame's value goes into every channel, so stereo input holds identical left and right
// samples.
std::vector<float> sine(double freq, double rate, std::size_t frames, double amplitude,
                        std::size_t channels = 1) {
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(
        amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    for (std::size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

TEST(MasterFormatConverter, ChannelMappingAt48k) {
  const struct {
    AudioFormat in;
    AudioFormat out;
    std::vector<float> block;
    std::vector<float> expected;
  } cases[] = {
      {kMasterFormat, kMasterFormat, {0.1f, -0.2f, 0.3f, 0.4f}, {0.1f, -0.2f, 0.3f, 0.4f}},
      {kMono48, kMasterFormat, {0.1f, -0.2f}, {0.1f, 0.1f, -0.2f, -0.2f}},
      {kMasterFormat, kMono48, {0.5f, 0.25f, -1.0f, 1.0f}, {0.375f, 0.0f}},
      {kMono48, kMono48, {0.7f}, {0.7f}},
      {kMasterFormat, kMasterFormat, {}, {}},
  };
  for (const auto& c : cases) {
    auto converter = MasterFormatConverter::create(c.in, c.out);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->input_format(), c.in);
    EXPECT_EQ(converter->output_format(), c.out);
    // out starts non-empty, so each case also shows that convert replaces out's contents; stereo
    // to mono averages, e.g. (0.5 + 0.25) / 2 = 0.375.
    std::vector<float> out{9.0f};
    ASSERT_TRUE(converter->convert(c.block, out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(MasterFormatConverter, Errors) {
  using K = InputConversionError::Kind;
  const struct {
    AudioFormat in;
    std::size_t block;
    K kind;
    const char* text;
    bool at_creation;
  } cases[] = {
      {{48000, 2, SampleType::F32},
       3,
       K::InputLength,
       "input length 3 is not divisible by channels 2",
       false},
      {{48000, 0, SampleType::F32},
       0,
       K::InputLength,
       "input length 0 is not divisible by channels 0",
       false},
      {{48000, 6, SampleType::F32},
       12,
       K::UnsupportedChannels,
       "unsupported channel conversion: 6 -> 2",
       false},
      {{44100, 6, SampleType::F32},
       6,
       K::UnsupportedChannels,
       "unsupported channel conversion: 6 -> 2",
       false},
      {{48000, 2, SampleType::I16},
       0,
       K::UnsupportedSampleFormat,
       "unsupported sample format conversion: I16 -> F32",
       true},
      {{0, 2, SampleType::F32},
       0,
       K::ResamplerInit,
       "resampler initialization failed: ratio inf is not a positive number",
       true},
  };
  // at_creation cases must fail in create; the others create fine and fail on convert, e.g. 3
  // samples cannot split into stereo frames, and a rate of 0 gives the ratio 48000 / 0 = inf.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto converter = MasterFormatConverter::create(c.in, kMasterFormat);
    if (c.at_creation) {
      ASSERT_FALSE(converter);
      EXPECT_EQ(converter.error().kind, c.kind);
      EXPECT_EQ(converter.error().message(), c.text);
      continue;
    }
    ASSERT_TRUE(converter);
    std::vector<float> out;
    for (int attempt = 0; attempt < 2; ++attempt) {  // every call fails the same way
      auto result = converter->convert(std::vector<float>(c.block, 0.1f), out);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, c.kind);
      EXPECT_EQ(result.error().message(), c.text);
    }
  }
  EXPECT_EQ(InputConversionError::resampler_process("boom").message(),
            "resampler process failed: boom");
  EXPECT_EQ(
      MasterFormatConverter::create(kMasterFormat, {48000, 2, SampleType::I16}).error().message(),
      "unsupported sample format conversion: F32 -> I16");
}

// Feeding 512 frames per call fills a 1024-frame chunk every second call; each chunk gives 1024 *
// 48000 / 44100 ≈ 1114.56 output frames, so 1114 or 1115 as the fractional position carries over.
TEST(MasterFormatConverter, ResamplesInWholeChunksOf1024InputFrames) {
  auto converter = MasterFormatConverter::create(kMono44, kMasterFormat);
  ASSERT_TRUE(converter);
  const auto input = sine(440.0, 44100.0, 512 * 40, 0.5);
  std::vector<float> out;
  std::size_t total_frames = 0;
  for (std::size_t call = 0; call < 40; ++call) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(converter->convert(std::span(input).subspan(call * 512, 512), out));
    ASSERT_EQ(out.size() % 2, 0u);
    const std::size_t frames = out.size() / 2;
    if (call % 2 == 0) {
      EXPECT_EQ(frames, 0u);  // half a chunk waits
    } else {
      EXPECT_TRUE(frames == 1114 || frames == 1115) << frames;
    }
    for (std::size_t f = 0; f < frames; ++f) ASSERT_EQ(out[2 * f], out[2 * f + 1]);
    total_frames += frames;
  }
  // 20 chunks of 1024 frames: ceil(20 * 1024 * 48000 / 44100) frames in all.
  EXPECT_EQ(total_frames, 22292u);
}

TEST(MasterFormatConverter, OutputDoesNotDependOnHowTheInputIsCut) {
  const auto input = sine(3000.0, 44100.0, 10000, 0.8);
  auto run = [&](std::size_t block_frames) {
    auto converter = MasterFormatConverter::create(kMono44, kMasterFormat);
    std::vector<float> all, out;
    for (std::size_t at = 0; at < input.size(); at += block_frames) {
      const auto n = std::min(block_frames, input.size() - at);
      EXPECT_TRUE(converter->convert(std::span(input).subspan(at, n), out));
      all.insert(all.end(), out.begin(), out.end());
    }
    return all;
  };
  // The whole input in one call is the reference: 9 * 1024 = 9216 frames resampled, and 9216 *
  // 48000 / 44100 ≈ 10031.02 comes out as 10032 frames.
  const auto reference = run(10000);
  EXPECT_EQ(reference.size(), 2u * 10032u);  // 9 chunks; 784 frames still pending
  // Block sizes of 1, 441, 1024 and 1500 frames must produce the same samples, not just the same
  // count.
  for (const std::size_t block : {1u, 441u, 1024u, 1500u}) EXPECT_EQ(run(block), reference);
}

// Least-squares fit of a sine at `freq`; returns {amplitude, SNR in dB}.
std::pair<double, double> fit_sine(std::span<const float> x, double freq, double rate) {
  // Solves the 2x2 normal equations for x ≈ a sin + b cos: ss, sc and cc form the Gram matrix, xs
  // and xc the projections, and det is its determinant.
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    const double s = std::sin(ph), c = std::cos(ph);
    ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double ph = 2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    const double fit = a * std::sin(ph) + b * std::cos(ph);
    signal += fit * fit;
    noise += (x[i] - fit) * (x[i] - fit);
  }
  // The amplitude is the length of (a, b); the SNR compares the fitted sine's energy with the
  // residual's.
  return {std::hypot(a, b), 10.0 * std::log10(signal / noise)};
}

// Frequency from the interpolated positive-going zero crossings.
double measured_frequency(std::span<const float> x, double rate) {
  double first = -1, last = -1;
  // cycles starts at -1, so it counts the intervals between the first and last crossing rather
  // than the crossings.
  int cycles = -1;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      // Linear interpolation of the crossing: going from -0.2 to 0.6, it lies 0.2 / 0.8 = 0.25
      // past sample i - 1.
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  }
  return cycles * rate / (last - first);
}

TEST(MasterFormatConverter, OneKilohertzAt44100KeepsItsFrequencyAndLevelAt48k) {
  for (const std::uint16_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    auto converter =
        MasterFormatConverter::create({44100, channels, SampleType::F32}, kMasterFormat);
    ASSERT_TRUE(converter);
    const auto input = sine(1000.0, 44100.0, 44100, 0.5, channels);
    std::vector<float> left, out;
    for (std::size_t at = 0; at < input.size(); at += 480 * channels) {
      const auto n = std::min<std::size_t>(480 * channels, input.size() - at);
      ASSERT_TRUE(converter->convert(std::span(input).subspan(at, n), out));
      for (std::size_t f = 0; f < out.size() / 2; ++f) {
        ASSERT_EQ(out[2 * f], out[2 * f + 1]);
        left.push_back(out[2 * f]);
      }
    }
    // 44100 input frames become about 48000 output frames, minus the part of a chunk still
    // pending.
    ASSERT_GT(left.size(), 40000u);
    // Skip the filter's start-up; analyse 800 whole cycles.
    const auto steady = std::span<const float>(left).subspan(200, 48 * 800);
    // At 48 kHz a 1 kHz cycle spans 48 samples, so 48 * 800 samples are 800 whole cycles; the
    // measured frequency must be within 0.05 Hz of 1000.
    EXPECT_NEAR(measured_frequency(steady, 48000.0), 1000.0, 0.05);
    const auto [amplitude, snr] = fit_sine(steady, 1000.0, 48000.0);
    EXPECT_NEAR(20.0 * std::log10(amplitude / 0.5), 0.0, 0.05);  // dB
    EXPECT_GT(snr, 52.0);
    // The SNR, times 100 as an integer, is stored as a property in the test report.
    RecordProperty("snr_db_x100", static_cast<int>(snr * 100));
  }
}

TEST(MasterFormatConverter, DownsamplingRemovesWhatTheOutputCannotCarry) {
  // Halving 96 kHz to 48 kHz leaves 24 kHz as the highest representable frequency; a fresh
  // converter for each tone keeps the first tone's filter history out of the second.
  auto converter = MasterFormatConverter::create({96000, 1, SampleType::F32}, kMono48);
  ASSERT_TRUE(converter);
  std::vector<float> pass, stop, out;
  const auto low = sine(1000.0, 96000.0, 96000, 0.5);
  const auto high = sine(30000.0, 96000.0, 96000, 0.5);  // would alias to 18 kHz
  ASSERT_TRUE(converter->convert(low, out));
  pass = out;
  auto converter2 = MasterFormatConverter::create({96000, 1, SampleType::F32}, kMono48);
  ASSERT_TRUE(converter2->convert(high, out));
  stop = out;
  const auto steady_pass = std::span<const float>(pass).subspan(200, 48 * 800);
  EXPECT_NEAR(fit_sine(steady_pass, 1000.0, 48000.0).first, 0.5, 0.005);
  double peak = 0;
  for (std::size_t i = 200; i < stop.size(); ++i) peak = std::max(peak, std::fabs(double{stop[i]}));
  EXPECT_LT(peak, 0.5 * 0.01);  // at least 40 dB down
}

TEST(SincResampler, RejectsPlanesOfTheWrongSize) {
  // The ratio is output rate over input rate; at 48000 / 44100 one 1024-frame chunk yields up to
  // 1115 frames, which output_frames_max must cover.
  auto r = SincResampler::create(48000.0 / 44100.0, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->input_frames_next(), 1024u);
  EXPECT_GE(r->output_frames_max(), 1115u);
  std::vector<std::vector<float>> in(2, std::vector<float>(1024)),
      out(2, std::vector<float>(r->output_frames_max()));
  EXPECT_TRUE(r->process(in, out));
  auto short_in = in;
  short_in[1].resize(1000);
  // Each input plane must hold exactly input_frames_next frames; output planes that are too short,
  // and a plane count that differs from the channel count, are rejected as well.
  EXPECT_EQ(r->process(short_in, out).error(), "input channel 1 holds 1000 frames, 1024 needed");
  auto short_out = out;
  short_out[0].resize(10);
  EXPECT_FALSE(r->process(in, short_out));
  EXPECT_FALSE(r->process({in[0]}, out));
  // create refuses a negative or NaN ratio and zero channels.
  EXPECT_FALSE(SincResampler::create(-1.0, 2));
  EXPECT_FALSE(SincResampler::create(std::numeric_limits<double>::quiet_NaN(), 2));
  EXPECT_FALSE(SincResampler::create(1.0, 0));
}

// Samples are scaled by 32767, rounded half away from zero and clamped to plus or minus 32767, so
// -32768 never appears; 0.5 gives 16383.5, hence 16384, and -0.00001 gives about -0.33, hence 0;
// NaN becomes 0.
TEST(ConvertF32ToI16, Table) {
  const struct {
    float in;
    std::int16_t out;
  } cases[] = {
      {1.5f, 32767},
      {1.0f, 32767},
      {-1.0f, -32767},
      {-2.0f, -32767},
      {0.5f, 16384},  // 16383.5 exactly: away from zero
      {-0.5f, -16384},
      {-0.00001f, 0},
      {0.0f, 0},
      {0.25f, 8192},  // 8191.75
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
  };
  std::vector<float> in;
  std::vector<std::int16_t> expected;
  for (const auto& c : cases) {
    in.push_back(c.in);
    expected.push_back(c.out);
  }
  // out starts with 15 unrelated values: the conversion resizes it to the input's 12, and empty
  // input leaves it empty.
  std::vector<std::int16_t> out{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  convert_f32_to_i16(in, out);
  EXPECT_EQ(out, expected);
  convert_f32_to_i16({}, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace norvane::engine
