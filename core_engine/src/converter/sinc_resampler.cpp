/*
 * Converts planar f32 audio between two fixed rates, one chunk at a time. create() checks the
 * settings, builds a table of kPhases windowed-sinc kernels and sizes a history buffer for each
 * channel. process() appends each chunk to that history, runs one of two output loops, then slides
 * the last kTaps frames to the front for the next call. Both loops share position_, the fractional
 * input position of the next output. It grows by step_ per output frame and drops by one chunk
 * after each call, so output spacing stays continuous across chunk boundaries.
 */
#include "core_engine/src/converter/sinc_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace norvane::engine {

namespace {

// Blackman window over x in [-taps/2, taps/2], zero at both ends.
double blackman(double x, double half) {
  // At x = ±half the angle is ±pi, so the terms give 0.42 - 0.5 + 0.08 = 0; at x = 0 they give 1.
  const double a = std::numbers::pi * x / half;
  return 0.42 + 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
}

double sinc(double x) {
  // At zero sin(px)/px would be 0/0, so the limit value 1 is returned directly.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Eight independent partial sums let the compiler keep the 64-tap dot product
// in vector registers.
inline float dot_taps(const float* samples, const float* kernel) {
  float acc[8] = {};
  // Steps of 8 assume kTaps is a multiple of 8; each acc[j] collects every eighth product, and
  // partial sums j and j + 4 are combined first at the end.
  for (std::size_t i = 0; i < SincResampler::kTaps; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) acc[j] += samples[i + j] * kernel[i + j];
  }
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

}  // namespace

std::expected<SincResampler, std::string> SincResampler::create(double ratio, std::size_t channels,
                                                                std::size_t chunk_frames) {
  // NaN, infinities, zero and negatives are all rejected before step_ = 1 / ratio is formed.
  if (!std::isfinite(ratio) || ratio <= 0.0) {
    return std::unexpected("ratio " + std::to_string(ratio) + " is not a positive number");
  }
  if (channels == 0) return std::unexpected(std::string("channel count must be at least 1"));
  if (chunk_frames == 0) return std::unexpected(std::string("chunk size must be at least 1"));

  SincResampler r;
  r.channels_ = channels;
  r.chunk_frames_ = chunk_frames;
  // Ratio 2 gives a step of 0.5 input frames. With ratio 0.91875 and 1024-frame chunks,
  // output_frames_max_ is ceil(940.8) + 2 = 943.
  r.step_ = 1.0 / ratio;
  // ceil(chunk * ratio) frames per chunk at most, plus rounding slack.
  r.output_frames_max_ =
      static_cast<std::size_t>(std::ceil(static_cast<double>(chunk_frames) * ratio)) + 2;

  // When downsampling the band edge follows the lower (output) Nyquist.
  const double cutoff = static_cast<double>(kCutoff) * std::min(1.0, ratio);
  // With half = 32, the tap offsets x run from frac + 31 down to frac - 32, so the window reaches
  // zero only at the last tap of phase 0.
  const double half = static_cast<double>(kTaps) / 2.0;
  r.kernels_.resize(kPhases * kTaps);
  for (std::size_t p = 0; p < kPhases; ++p) {
    // Phase p shifts the kernel by p / 32 of a frame; phase 8, for example, uses frac = 0.25.
    const double frac = static_cast<double>(p) / static_cast<double>(kPhases);
    float* row = r.kernels_.data() + p * kTaps;
    double sum = 0.0;
    std::vector<double> taps(kTaps);
    for (std::size_t i = 0; i < kTaps; ++i) {
      // Tap i sits (frac + taps/2 - 1 - i) input frames before the output instant.
      const double x = frac + half - 1.0 - static_cast<double>(i);
      // Scaling both the sinc argument and its height by cutoff lowers the band edge; for ratio
      // 0.5 the cutoff is about 0.395 of the input Nyquist.
      taps[i] = cutoff * sinc(cutoff * x) * blackman(x, half);
      sum += taps[i];
    }
    // Unity gain at DC for every phase.
    for (std::size_t i = 0; i < kTaps; ++i) row[i] = static_cast<float>(taps[i] / sum);
  }
  // Each channel's history starts as kTaps zero frames followed by room for one chunk, so the
  // first outputs are computed against silence.
  r.history_.assign(channels, std::vector<float>(kTaps + chunk_frames, 0.0f));
#if defined(__x86_64__) && !defined(NORVANE_SINC_PORTABLE_ONLY)
  // Both features are required because produce_avx2 uses fused multiply-add; defining
  // NORVANE_SINC_PORTABLE_ONLY leaves use_avx2_ false.
  r.use_avx2_ = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
  return r;
}

std::expected<std::size_t, std::string> SincResampler::process(
    const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output) {
  // Every channel is checked before any state changes, so a rejected call leaves history_ and
  // position_ as they were.
  if (input.size() < channels_) return std::unexpected(std::string("too few input channels"));
  if (output.size() < channels_) return std::unexpected(std::string("too few output channels"));
  for (std::size_t ch = 0; ch < channels_; ++ch) {
    if (input[ch].size() < chunk_frames_) {
      return std::unexpected("input channel " + std::to_string(ch) + " holds " +
                             std::to_string(input[ch].size()) + " frames, " +
                             std::to_string(chunk_frames_) + " needed");
    }
    if (output[ch].size() < output_frames_max_) {
      return std::unexpected("output channel " + std::to_string(ch) + " has room for " +
                             std::to_string(output[ch].size()) + " frames, " +
                             std::to_string(output_frames_max_) + " needed");
    }
  }

  for (std::size_t ch = 0; ch < channels_; ++ch) {
    // The chunk lands right after the kTaps retained frames, so history index kTaps is frame 0 of
    // this chunk.
    std::copy_n(input[ch].data(), chunk_frames_, history_[ch].data() + kTaps);
  }

  const std::size_t produced = use_avx2_ ? produce_avx2(output) : produce_portable(output);
  // This rebases position_ onto the next chunk: a leftover of 1024.2 with 1024-frame chunks
  // becomes 0.2.
  position_ -= static_cast<double>(chunk_frames_);

  for (std::size_t ch = 0; ch < channels_; ++ch) {
    auto& h = history_[ch];
    // The last kTaps frames move to the front of the history as the next chunk's lead-in.
    std::copy_n(h.data() + chunk_frames_, kTaps, h.data());
  }
  return produced;
}

// Positions are handled in units of 1/kPhases frame: the nearest phase. An
// output at q/kPhases frames into the chunk uses the kTaps history frames
// starting at floor(q/kPhases) + 1.
std::size_t SincResampler::produce_portable(std::vector<std::vector<float>>& output) {
  const auto phases = static_cast<long long>(kPhases);
  const long long end = static_cast<long long>(chunk_frames_) * phases;
  std::size_t produced = 0;
  for (;;) {
    // position_ >= -0.5 / kPhases, so the truncation rounds to nearest.
    const auto q = static_cast<long long>(position_ * static_cast<double>(phases) + 0.5);
    // With 1024-frame chunks end is 32768; a position of 1023.99 gives q = 32768, so that output
    // is left for the next chunk.
    if (q >= end || produced >= output_frames_max_) break;
    // Example: position_ 10.3 gives q = 330, hence frame 10 and phase 10, with taps starting at
    // history index 11.
    const long long frame = q / phases;
    const long long phase = q % phases;
    const float* kernel = kernels_.data() + static_cast<std::size_t>(phase) * kTaps;
    // Tap i reads history index frame + 1 + i at offset x = frac + 31 - i. This places the output
    // instant at history index frame + frac + 32, which is the 32-frame delay.
    const auto first = static_cast<std::size_t>(frame + 1);
    for (std::size_t ch = 0; ch < channels_; ++ch) {
      output[ch][produced] = dot_taps(history_[ch].data() + first, kernel);
    }
    ++produced;
    position_ += step_;
  }
  return produced;
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2,fma"), always_inline)) inline __m256 dot_taps_avx2(
    const float* x, const __m256 (&k)[8]) {
  // Accumulators a and b alternate, so each FMA depends only on the one two steps earlier; each
  // lane ends with eight products summed.
  __m256 a = _mm256_mul_ps(_mm256_loadu_ps(x), k[0]);
  __m256 b = _mm256_mul_ps(_mm256_loadu_ps(x + 8), k[1]);
  a = _mm256_fmadd_ps(_mm256_loadu_ps(x + 16), k[2], a);
  b = _mm256_fmadd_ps(_mm256_loadu_ps(x + 24), k[3], b);
  a = _mm256_fmadd_ps(_mm256_loadu_ps(x + 32), k[4], a);
  b = _mm256_fmadd_ps(_mm256_loadu_ps(x + 40), k[5], b);
  a = _mm256_fmadd_ps(_mm256_loadu_ps(x + 48), k[6], a);
  b = _mm256_fmadd_ps(_mm256_loadu_ps(x + 56), k[7], b);
  return _mm256_add_ps(a, b);  // eight partial sums
}

}  // namespace

__attribute__((target("avx2,fma"))) std::size_t SincResampler::produce_avx2(
    std::vector<std::vector<float>>& output) {
  // dot_taps_avx2 loads exactly eight blocks of 8 floats, so this loop only works for 64 taps.
  static_assert(kTaps == 64);
  const auto phases = static_cast<long long>(kPhases);
  const long long end = static_cast<long long>(chunk_frames_) * phases;
  std::size_t produced = 0;
  for (;;) {
    // position_ >= -0.5 / kPhases, so the truncation rounds to nearest.
    const auto q = static_cast<long long>(position_ * static_cast<double>(phases) + 0.5);
    if (q >= end || produced >= output_frames_max_) break;
    const long long frame = q / phases;
    const long long phase = q % phases;
    const float* kernel = kernels_.data() + static_cast<std::size_t>(phase) * kTaps;
    const auto first = static_cast<std::size_t>(frame + 1);
    // The phase's coefficients stay in registers for every channel.
    const __m256 k[8] = {_mm256_loadu_ps(kernel),      _mm256_loadu_ps(kernel + 8),
                         _mm256_loadu_ps(kernel + 16), _mm256_loadu_ps(kernel + 24),
                         _mm256_loadu_ps(kernel + 32), _mm256_loadu_ps(kernel + 40),
                         _mm256_loadu_ps(kernel + 48), _mm256_loadu_ps(kernel + 56)};
    std::size_t ch = 0;
    // Channels in pairs: one horizontal reduction serves both.
    for (; ch + 1 < channels_; ch += 2) {
      const __m256 s0 = dot_taps_avx2(history_[ch].data() + first, k);
      const __m256 s1 = dot_taps_avx2(history_[ch + 1].data() + first, k);
      // The horizontal add works within each 128-bit half. Adding the halves leaves four lanes:
      // the first two sum to channel ch, the last two to ch + 1.
      const __m256 h = _mm256_hadd_ps(s0, s1);
      __m128 r = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
      r = _mm_hadd_ps(r, r);  // {sum0, sum1, sum0, sum1}
      output[ch][produced] = _mm_cvtss_f32(r);
      // movehdup copies lane 1, which holds the second channel's sum, into lane 0.
      output[ch + 1][produced] = _mm_cvtss_f32(_mm_movehdup_ps(r));
    }
    // An odd channel count leaves one channel, which is reduced alone with two horizontal adds.
    if (ch < channels_) {
      const __m256 s = dot_taps_avx2(history_[ch].data() + first, k);
      __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
      r = _mm_hadd_ps(r, r);
      r = _mm_hadd_ps(r, r);
      output[ch][produced] = _mm_cvtss_f32(r);
    }
    ++produced;
    position_ += step_;
  }
  return produced;
}
#else
// On other targets use_avx2_ is never set, and this definition just runs the portable loop.
std::size_t SincResampler::produce_avx2(std::vector<std::vector<float>>& output) {
  return produce_portable(output);
}
#endif

}  // namespace norvane::engine
