// Conversion of captured blocks to the master format (channel mapping, then
// sample-rate conversion with SincResampler in 1024-frame chunks), and the
// f32 -> i16 sample conversion used by the AAC writer. A converter is used on
// one capture thread; after its vectors reach their working sizes a
// conversion allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_engine/src/converter/sinc_resampler.h"
#include "core_engine/src/engine/audio_format.h"

namespace norvane::engine {

struct InputConversionError {
  enum class Kind {
    InputLength,              // length, input_channels
    UnsupportedChannels,      // input_channels, output_channels
    UnsupportedSampleFormat,  // input_type, output_type
    ResamplerInit,            // detail
    ResamplerProcess,         // detail
  };

  Kind kind;
  std::size_t length = 0;
  std::uint16_t input_channels = 0;
  std::uint16_t output_channels = 0;
  SampleType input_type = SampleType::F32;
  SampleType output_type = SampleType::F32;
  std::string detail;  // the resampler's own error text

  static InputConversionError input_length(std::size_t length, std::uint16_t channels);
  static InputConversionError unsupported_channels(std::uint16_t input, std::uint16_t output);
  static InputConversionError unsupported_sample_format(SampleType input, SampleType output);
  static InputConversionError resampler_init(std::string text);
  static InputConversionError resampler_process(std::string text);

  // The fixed English text, e.g. "input length 3 is not divisible by channels 2".
  std::string message() const;

  friend bool operator==(const InputConversionError&, const InputConversionError&) = default;
};

class InputConverter {
 public:
  virtual ~InputConverter() = default;
  virtual AudioFormat input_format() const = 0;
  virtual AudioFormat output_format() const = 0;
  // Clears `output` and fills it with interleaved output-format samples; it
  // may stay empty while input accumulates for the resampler.
  virtual std::expected<void, InputConversionError> convert(std::span<const float> input,
                                                            std::vector<float>& output) = 0;
};

class MasterFormatConverter final : public InputConverter {
 public:
  static std::expected<MasterFormatConverter, InputConversionError> create(AudioFormat input,
                                                                           AudioFormat output);

  AudioFormat input_format() const override { return input_format_; }
  AudioFormat output_format() const override { return output_format_; }
  std::expected<void, InputConversionError> convert(std::span<const float> input,
                                                    std::vector<float>& output) override;

 private:
  MasterFormatConverter(AudioFormat input, AudioFormat output,
                        std::optional<SincResampler> resampler);

  std::vector<float> stage_;    // the block after channel mapping, at the input rate
  std::vector<float> pending_;  // interleaved frames waiting for a full chunk
  std::vector<std::vector<float>> input_planes_;
  std::vector<std::vector<float>> output_planes_;
  std::optional<SincResampler> resampler_;
  AudioFormat input_format_;
  AudioFormat output_format_;
};

// Clears `output` and writes one i16 per sample: clamp to [-1, 1], scale by
// 32767, round half away from zero; NaN gives 0.
void convert_f32_to_i16(std::span<const float> samples, std::vector<std::int16_t>& output);

}  // namespace norvane::engine
