/*
 * Mixes one sample queue per input into one stream scaled by the gain. mix_ready takes what every
 * input holds, or more once the max_lag bound is passed, and mix_remaining drains everything
 * padded to a whole frame. Both end in mix, which sums, drops the consumed front and scales.
 */
#include "core_engine/src/outputs/aac_mixer.h"

#include <algorithm>

namespace norvane::engine {

AacMixer::AacMixer(std::size_t inputs, float gain, std::size_t channels, std::size_t max_lag)
    : queues_(inputs), gain_(gain), channels_(channels < 1 ? 1 : channels), max_lag_(max_lag) {}

std::span<const float> AacMixer::mix_ready() {
  if (queues_.empty()) return {};
  std::size_t shortest = queues_[0].size();
  std::size_t longest = shortest;
  for (const auto& q : queues_) {
    shortest = std::min(shortest, q.size());
    longest = std::max(longest, q.size());
  }
  std::size_t count = shortest;
  // Example: shortest 100, longest 1000, max_lag 600 gives 400; a queue shorter than that counts
  // as silence past its end.
  if (longest - shortest > max_lag_) count = longest - max_lag_;
  // Whole frames only, so a lone sample never swaps the channels that follow.
  count -= count % channels_;
  return mix(count);
}

std::span<const float> AacMixer::mix_remaining() {
  std::size_t longest = 0;
  for (const auto& q : queues_) longest = std::max(longest, q.size());
  if (longest % channels_ != 0) longest += channels_ - longest % channels_;
  return mix(longest);
}

std::span<const float> AacMixer::mix(std::size_t count) {
  mixed_.assign(count, 0.0f);
  if (count == 0) return {};
  for (auto& q : queues_) {
    const std::size_t take = std::min(count, q.size());
    auto it = q.begin();
    for (std::size_t i = 0; i < take; ++i, ++it) mixed_[i] += *it;
    q.erase(q.begin(), it);
  }
  for (float& s : mixed_) s *= gain_;
  return mixed_;
}

}  // namespace norvane::engine
