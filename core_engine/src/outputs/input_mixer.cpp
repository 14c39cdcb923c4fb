#include "core_engine/src/outputs/input_mixer.h"

#include <algorithm>

namespace norvane::engine {

InputMixer::InputMixer(std::size_t inputs, float gain, std::size_t channels, std::size_t max_lag)
    : queues_(inputs), gain_(gain), channels_(channels < 1 ? 1 : channels), max_lag_(max_lag) {}

std::size_t InputMixer::ready() const {
  if (queues_.empty()) return 0;
  std::size_t shortest = queues_[0].size();
  std::size_t longest = shortest;
  for (const auto& q : queues_) {
    shortest = std::min(shortest, q.size());
    longest = std::max(longest, q.size());
  }
  std::size_t count = shortest;
  if (longest - shortest > max_lag_) count = longest - max_lag_;
  // Whole frames only, so a lone sample never swaps the channels that follow.
  return count - count % channels_;
}

std::span<const float> InputMixer::mix_remaining() {
  std::size_t longest = 0;
  for (const auto& q : queues_) longest = std::max(longest, q.size());
  if (longest % channels_ != 0) longest += channels_ - longest % channels_;
  return mix(longest);
}

void InputMixer::Queue::push(std::span<const float> s) {
  if (head_ > 0 && head_ >= samples_.size() - head_) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  samples_.insert(samples_.end(), s.begin(), s.end());
}

void InputMixer::Queue::pop(std::size_t n) {
  head_ += n;
  if (head_ == samples_.size()) {
    samples_.clear();
    head_ = 0;
  }
}

std::span<const float> InputMixer::mix(std::size_t count) {
  mixed_.assign(count, 0.0f);
  if (count == 0) return {};
  float* out = mixed_.data();
  // Summed in input order, then scaled: the same arithmetic as one sum per sample.
  for (auto& q : queues_) {
    const std::size_t take = std::min(count, q.size());
    const float* in = q.data();
    for (std::size_t i = 0; i < take; ++i) out[i] += in[i];
    q.pop(take);
  }
  for (std::size_t i = 0; i < count; ++i) out[i] *= gain_;
  return mixed_;
}

}  // namespace norvane::engine
