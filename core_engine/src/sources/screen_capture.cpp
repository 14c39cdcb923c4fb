/*
 * Flattens one or several float sample views into a caller-owned interleaved vector with
 * target_channels samples per frame. clear() keeps the vector's capacity, so a scratch buffer that
 * is reused stops allocating once it is large enough.
 */
#include "core_engine/src/sources/screen_capture.h"

#include <algorithm>

namespace norvane::engine {

void normalize_audio_buffers_into_scratch(std::span<const BufferView> views,
                                          std::uint32_t target_channels, std::vector<float>& out) {
  out.clear();
  if (views.empty() || target_channels == 0) return;
  const std::size_t t = target_channels;

  if (views.size() == 1) {
    const BufferView& view = views[0];
    const std::size_t c = std::max<std::uint32_t>(1, view.channels);
    // A trailing partial frame is dropped: 5 samples in a stereo view give 2 frames.
    const std::size_t frames = view.samples.size() / c;
    if (c == 1) {
      for (std::size_t i = 0; i < frames; ++i) out.insert(out.end(), t, view.samples[i]);
    } else {
      const std::size_t take = std::min(c, t);
      for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = view.samples.data() + i * c;
        out.insert(out.end(), frame, frame + take);
      }
    }
    return;
  }

  // Limiting to the shortest view keeps every i * c + k index in range; planes of 480 and 470
  // samples yield 470 frames.
  std::size_t frames = SIZE_MAX;
  for (const BufferView& view : views) {
    frames = std::min(frames, view.samples.size() / std::max<std::uint32_t>(1, view.channels));
  }
  if (frames == 0) return;
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t taken = 0;
    for (const BufferView& view : views) {
      const std::size_t c = std::max<std::uint32_t>(1, view.channels);
      for (std::size_t k = 0; k < c && taken < t; ++k, ++taken) {
        out.push_back(view.samples[i * c + k]);
      }
      if (taken == t) break;
    }
    const float first = views[0].samples[i * std::max<std::uint32_t>(1, views[0].channels)];
    for (; taken < t; ++taken) out.push_back(first);
  }
}

}  // namespace norvane::engine
