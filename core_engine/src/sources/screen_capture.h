// Normalization of a capture sample buffer's audio buffers (one interleaved
// buffer, or several planar ones) into one interleaved block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norvane::engine {

struct BufferView {
  std::span<const float> samples;
  std::uint32_t channels = 1;  // 0 is taken as 1
};

// Clears `out`, then writes interleaved frames of `target_channels` samples.
// One view: a mono view is duplicated into every channel, a wider one gives
// each frame's first channels. Several views: frames up to the shortest view,
// channels taken view after view and completed with the frame's first sample.
void normalize_audio_buffers_into_scratch(std::span<const BufferView> views,
                                          std::uint32_t target_channels, std::vector<float>& out);

}  // namespace norvane::engine
