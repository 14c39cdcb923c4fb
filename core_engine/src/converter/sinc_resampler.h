// Band-limited sinc sample-rate converter with a fixed ratio, working on
// planar f32 in fixed chunks of input frames. Settings: 64 taps, Blackman
// window, cutoff 0.7891160249710083 of the Nyquist frequency (of the lower of
// the two rates), 32 precomputed sub-sample phases picked by nearest phase.
// The filter history is kept across calls, so consecutive chunks are one
// continuous signal; the output is delayed by half the filter (32 input frames).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace norvane::engine {

class SincResampler {
 public:
  static constexpr std::size_t kTaps = 64;
  static constexpr std::size_t kPhases = 32;
  static constexpr float kCutoff = 0.7891160249710083f;
  static constexpr std::size_t kChunkFrames = 1024;

  // ratio = output rate / input rate. Fails on a ratio that is not finite and
  // positive, or on zero channels or chunk frames.
  static std::expected<SincResampler, std::string> create(double ratio, std::size_t channels,
                                                          std::size_t chunk_frames = kChunkFrames);

  // Input frames each process() call takes, per channel.
  std::size_t input_frames_next() const { return chunk_frames_; }
  // Most frames one process() call can produce, per channel.
  std::size_t output_frames_max() const { return output_frames_max_; }
  std::size_t channels() const { return channels_; }

  // Resamples one chunk: input holds `channels` planes of at least
  // input_frames_next() frames; output holds `channels` planes with room for
  // output_frames_max() frames. Returns the frames written per channel.
  std::expected<std::size_t, std::string> process(const std::vector<std::vector<float>>& input,
                                                  std::vector<std::vector<float>>& output);

 private:
  SincResampler() = default;
  // The output loop: portable, and with 256-bit FMA where the processor has it.
  std::size_t produce_portable(std::vector<std::vector<float>>& output);
  std::size_t produce_avx2(std::vector<std::vector<float>>& output);

  std::size_t channels_ = 0;
  std::size_t chunk_frames_ = 0;
  std::size_t output_frames_max_ = 0;
  bool use_avx2_ = false;
  double step_ = 0.0;                        // input frames per output frame
  double position_ = 0.0;                    // next output's input position, relative to this chunk
  std::vector<float> kernels_;               // kPhases rows of kTaps coefficients
  std::vector<std::vector<float>> history_;  // per channel: kTaps past frames + one chunk
};

}  // namespace norvane::engine
