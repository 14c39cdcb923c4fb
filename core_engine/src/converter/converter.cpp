/*
 * Implements the error values and the converter that brings captured blocks to the master format,
 * plus the f32 to i16 sample conversion. create accepts only F32 on both sides and builds a
 * SincResampler only when the two rates differ. convert maps channels into stage_ (only mono to
 * stereo and stereo to mono), then either copies that block out or appends it to pending_, where
 * it waits until a whole resampler chunk is available. For each chunk it splits the frames into
 * per-channel planes, resamples them and interleaves the result back into the output. Frames left
 * over stay in pending_ for the next call, so a call can return no samples at all.
 */
#include "core_engine/src/converter/converter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace norvane::engine {

std::string InputConversionError::message() const {
  switch (kind) {
    case Kind::InputLength:
      return "input length " + std::to_string(length) + " is not divisible by channels " +
             std::to_string(input_channels);
    case Kind::UnsupportedChannels:
      return "unsupported channel conversion: " + std::to_string(input_channels) + " -> " +
             std::to_string(output_channels);
    case Kind::UnsupportedSampleFormat:
      return "unsupported sample format conversion: " + std::string(sample_type_name(input_type)) +
             " -> " + std::string(sample_type_name(output_type));
    case Kind::ResamplerInit:
      return "resampler initialization failed: " + detail;
    case Kind::ResamplerProcess:
      return "resampler process failed: " + detail;
  }
  // Reached only for a kind value outside the five enumerators.
  return {};
}

InputConversionError InputConversionError::input_length(std::size_t length,
                                                        std::uint16_t channels) {
  // Fields this kind does not use get fixed defaults, so the defaulted operator== compares two
  // errors of the same kind only by the fields that kind uses.
  return {Kind::InputLength, length, channels, 0, SampleType::F32, SampleType::F32, {}};
}

InputConversionError InputConversionError::unsupported_channels(std::uint16_t input,
                                                                std::uint16_t output) {
  return {Kind::UnsupportedChannels, 0, input, output, SampleType::F32, SampleType::F32, {}};
}

InputConversionError InputConversionError::unsupported_sample_format(SampleType input,
                                                                     SampleType output) {
  return {Kind::UnsupportedSampleFormat, 0, 0, 0, input, output, {}};
}

InputConversionError InputConversionError::resampler_init(std::string text) {
  return {Kind::ResamplerInit, 0, 0, 0, SampleType::F32, SampleType::F32, std::move(text)};
}

InputConversionError InputConversionError::resampler_process(std::string text) {
  return {Kind::ResamplerProcess, 0, 0, 0, SampleType::F32, SampleType::F32, std::move(text)};
}

std::expected<MasterFormatConverter, InputConversionError> MasterFormatConverter::create(
    AudioFormat input, AudioFormat output) {
  // Any type other than F32 on either side is rejected before a resampler is built.
  if (input.sample_type != SampleType::F32 || output.sample_type != SampleType::F32) {
    return std::unexpected(
        InputConversionError::unsupported_sample_format(input.sample_type, output.sample_type));
  }
  std::optional<SincResampler> resampler;
  // Equal rates build no resampler, and convert copies the mapped block straight out. For 44100 to
  // 48000 the ratio is about 1.0884. The resampler gets the output channel count because it runs
  // after channel mapping.
  if (input.sample_rate != output.sample_rate) {
    auto made = SincResampler::create(
        static_cast<double>(output.sample_rate) / static_cast<double>(input.sample_rate),
        output.channels);
    if (!made) {
      return std::unexpected(InputConversionError::resampler_init(std::move(made.error())));
    }
    resampler.emplace(std::move(*made));
  }
  return MasterFormatConverter(input, output, std::move(resampler));
}

MasterFormatConverter::MasterFormatConverter(AudioFormat input, AudioFormat output,
                                             std::optional<SincResampler> resampler)
    : resampler_(std::move(resampler)), input_format_(input), output_format_(output) {}

std::expected<void, InputConversionError> MasterFormatConverter::convert(
    std::span<const float> input, std::vector<float>& output) {
  const std::uint16_t c = input_format_.channels;
  const std::uint16_t o = output_format_.channels;
  // The zero check comes first, so the modulo never divides by zero. For example, 3 samples at 2
  // channels fail here.
  if (c == 0 || input.size() % c != 0) {
    return std::unexpected(InputConversionError::input_length(input.size(), c));
  }

  // With nothing to map, the block is its own stage.
  std::span<const float> staged = input;
  if (c != o) {
    // stage_ is cleared rather than rebuilt, so it keeps its capacity across calls.
    stage_.clear();
    if (c == 1 && o == 2) {
      stage_.resize(input.size() * 2);
      for (std::size_t i = 0; i < input.size(); ++i) {
        stage_[2 * i] = input[i];
        stage_[2 * i + 1] = input[i];
      }
    } else if (c == 2 && o == 1) {
      // Stereo to mono averages each pair: 0.6 and 0.2 give 0.4.
      stage_.resize(input.size() / 2);
      for (std::size_t i = 0; i < stage_.size(); ++i) {
        stage_[i] = (input[2 * i] + input[2 * i + 1]) * 0.5f;
      }
    } else {
      // Every other pair of channel counts is rejected.
      return std::unexpected(InputConversionError::unsupported_channels(c, o));
    }
    // staged now views stage_, which the next call overwrites.
    staged = stage_;
  }

  output.clear();
  if (!resampler_) {
    output.insert(output.end(), staged.begin(), staged.end());
    return {};
  }

  // Frames left from earlier calls stay in pending_, so output can stay empty until a chunk fills.
  pending_.insert(pending_.end(), staged.begin(), staged.end());
  const std::size_t frames = pending_.size() / o;
  const std::size_t chunk = resampler_->input_frames_next();
  input_planes_.resize(o);
  output_planes_.resize(o);
  std::size_t consumed = 0;
  // Example: 1500 pending frames with a 1024-frame chunk run one pass and leave 476 frames
  // pending.
  while (frames - consumed >= chunk) {
    const float* source = pending_.data() + consumed * o;
    for (auto& plane : input_planes_) plane.resize(chunk);
    // Splits each interleaved frame into the left and right planes that the resampler takes.
    if (o == 2) {  // the master format: keep the common case tight
      float* left = input_planes_[0].data();
      float* right = input_planes_[1].data();
      for (std::size_t f = 0; f < chunk; ++f) {
        left[f] = source[2 * f];
        right[f] = source[2 * f + 1];
      }
    } else {
      for (std::size_t ch = 0; ch < o; ++ch) {
        float* plane = input_planes_[ch].data();
        for (std::size_t f = 0; f < chunk; ++f) plane[f] = source[f * o + ch];
      }
    }
    // Output planes are refilled with zeros to the resampler's maximum, at least one frame, before
    // each call.
    const std::size_t room = std::max<std::size_t>(resampler_->output_frames_max(), 1);
    for (auto& plane : output_planes_) plane.assign(room, 0.0f);
    auto produced = resampler_->process(input_planes_, output_planes_);
    if (!produced) {
      // Clears what earlier chunks of this call appended, so a failed call returns no samples.
      output.clear();
      return std::unexpected(InputConversionError::resampler_process(std::move(produced.error())));
    }
    // Each chunk's frames are appended after those of the earlier chunks in this call.
    const std::size_t base = output.size();
    output.resize(base + *produced * o);
    float* target = output.data() + base;
    if (o == 2) {
      const float* left = output_planes_[0].data();
      const float* right = output_planes_[1].data();
      for (std::size_t f = 0; f < *produced; ++f) {
        target[2 * f] = left[f];
        target[2 * f + 1] = right[f];
      }
    } else {
      for (std::size_t ch = 0; ch < o; ++ch) {
        const float* plane = output_planes_[ch].data();
        for (std::size_t f = 0; f < *produced; ++f) target[f * o + ch] = plane[f];
      }
    }
    consumed += chunk;
  }
  // One erase after the loop moves the remainder to the front once rather than once per chunk. In
  // the example above, 476 stereo frames leave 952 floats.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed * o));
  return {};
}

void convert_f32_to_i16(std::span<const float> samples, std::vector<std::int16_t>& output) {
  output.clear();
  output.reserve(samples.size());
  for (const float s : samples) {
    // NaN is handled first because std::clamp would pass it through, and casting NaN to an integer
    // is undefined.
    if (std::isnan(s)) {
      output.push_back(0);
      continue;
    }
    // Scaling by 32767 maps 1.0 to 32767 and -1.0 to -32767, so the second clamp never changes a
    // value. For example, 0.5 gives 16383.5, which rounds to 16384.
    const float scaled = std::clamp(s, -1.0f, 1.0f) * 32767.0f;
    const float rounded = std::round(scaled);  // halves away from zero
    output.push_back(static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f)));
  }
}

}  // namespace norvane::engine
