/*
 * Mixes one contiguous queue per input with a gain while tracking inputs that fall short. mix
 * marks an input starved when it lacks a mix's count, and that input's next non-empty push turns
 * the mark into returned. line_up_returned runs at the start of ready, mix and mix_remaining, and
 * pads a returned input's front with silence so it ends level with the newest other input. Queue
 * keeps a consumed head offset instead of erasing on every pop.
 */
#include "core_engine/src/outputs/input_mixer.h"

#include <algorithm>

namespace norvane::engine {

InputMixer::InputMixer(std::size_t inputs, float gain, std::size_t channels, std::size_t max_lag)
    : queues_(inputs),
      starved_(inputs, false),
      returned_(inputs, false),
      gain_(gain),
      channels_(channels < 1 ? 1 : channels),
      max_lag_(max_lag) {}

std::size_t InputMixer::ready() {
  if (queues_.empty()) return 0;
  // Done first so the counts below include that padding.
  line_up_returned();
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
  line_up_returned();
  std::size_t longest = 0;
  for (const auto& q : queues_) longest = std::max(longest, q.size());
  if (longest % channels_ != 0) longest += channels_ - longest % channels_;
  return mix(longest);
}

void InputMixer::push(std::size_t input, std::span<const float> samples) {
  if (samples.empty()) return;
  // Only the first delivery after starving marks the input returned; later pushes just queue.
  if (starved_[input]) {
    starved_[input] = false;
    returned_[input] = true;
  }
  queues_[input].push(samples);
}

void InputMixer::line_up_returned() {
  for (std::size_t i = 0; i < queues_.size(); ++i) {
    if (!returned_[i]) continue;
    returned_[i] = false;
    std::size_t newest = 0;
    for (std::size_t j = 0; j < queues_.size(); ++j) {
      if (j != i) newest = std::max(newest, queues_[j].size());
    }
    const std::size_t own = queues_[i].size();
    // Example: others hold up to 1001 samples, this one 400, two channels: missed is 601, so 600
    // zeros go in front, keeping whole frames.
    if (newest <= own) continue;
    const std::size_t missed = newest - own;
    queues_[i].push_front_silence(missed - missed % channels_);
  }
}

void InputMixer::starve_empty() {
  for (std::size_t i = 0; i < queues_.size(); ++i) {
    if (queues_[i].size() == 0) starved_[i] = true;
  }
}

void InputMixer::Queue::push(std::span<const float> s) {
  // Compacts before appending once the consumed head is at least the unread rest, e.g. head 6 of
  // 10 samples; data() stays contiguous without an erase on every pop.
  if (head_ > 0 && head_ >= samples_.size() - head_) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  samples_.insert(samples_.end(), s.begin(), s.end());
}

void InputMixer::Queue::push_front_silence(std::size_t n) {
  samples_.insert(samples_.begin() + static_cast<std::ptrdiff_t>(head_), n, 0.0f);
}

void InputMixer::Queue::pop(std::size_t n) {
  head_ += n;
  // A fully drained queue resets without moving any samples.
  if (head_ == samples_.size()) {
    samples_.clear();
    head_ = 0;
  }
}

std::span<const float> InputMixer::mix(std::size_t count) {
  line_up_returned();
  mixed_.assign(count, 0.0f);
  if (count == 0) return {};
  float* out = mixed_.data();
  // Summed in input order, then scaled: the same arithmetic as one sum per sample.
  for (std::size_t k = 0; k < queues_.size(); ++k) {
    Queue& q = queues_[k];
    const std::size_t take = std::min(count, q.size());
    if (take < count) starved_[k] = true;
    const float* in = q.data();
    for (std::size_t i = 0; i < take; ++i) out[i] += in[i];
    q.pop(take);
  }
  for (std::size_t i = 0; i < count; ++i) out[i] *= gain_;
  return mixed_;
}

}  // namespace norvane::engine
