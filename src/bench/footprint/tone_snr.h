#pragma once

// How cleanly a recording holds a sine: the sine is fitted by least squares
// (amplitude and phase free) over the file minus its first second and last
// half second, where capture starts and stops; everything else is noise.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "platform/media_file/testing/decoded_file.h"

namespace norvane::bench {

// Decibels; nothing when the file cannot be decoded or is too short.
inline std::optional<double> tone_snr_db(const std::string& path, double frequency) {
  auto file = platform::media_file::testing::decode_file(path);
  if (!file || file->channels <= 0 || file->sample_rate <= 0) return std::nullopt;
  const auto channels = static_cast<std::size_t>(file->channels);
  const auto rate = static_cast<std::size_t>(file->sample_rate);
  const std::size_t frames = file->samples.size() / channels;
  if (frames < 2 * rate) return std::nullopt;
  const std::size_t from = rate;
  const std::size_t to = frames - rate / 2;
  const double w = 2 * std::numbers::pi * frequency / static_cast<double>(rate);
  // Channels averaged, as a mono downmix would.
  const auto sample = [&](std::size_t frame) {
    double sum = 0;
    for (std::size_t ch = 0; ch < channels; ++ch) sum += file->samples[frame * channels + ch];
    return sum / static_cast<double>(channels);
  };
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double s = std::sin(w * static_cast<double>(n));
    const double c = std::cos(w * static_cast<double>(n));
    const double x = sample(n);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    xs += x * s;
    xc += x * c;
  }
  const double det = ss * cc - sc * sc;
  if (det == 0) return std::nullopt;
  const double a = (xs * cc - xc * sc) / det;
  const double b = (xc * ss - xs * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double fit =
        a * std::sin(w * static_cast<double>(n)) + b * std::cos(w * static_cast<double>(n));
    const double rest = sample(n) - fit;
    signal += fit * fit;
    noise += rest * rest;
  }
  if (signal <= 0 || noise <= 0) return std::nullopt;
  return 10 * std::log10(signal / noise);
}

}  // namespace norvane::bench
