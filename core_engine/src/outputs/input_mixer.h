// Mixing of the capture inputs, apart from any thread or output: one queue per
// input, mixed sample by sample with a gain. The AAC writer and the live
// stream both mix with it.
//
// Inputs normally stay sample-aligned: only what every input has delivered is
// mixed. An input may deliver nothing for a long time, though (system audio
// while nothing plays), so waiting on it is bounded: once the longest queue is
// more than `max_lag` samples ahead of the shortest, the excess is mixed with
// the missing inputs counted as silence. Such an input has missed that time:
// what it delivers once back is its newest audio, so it is lined up to end
// with the others' newest samples, where it belongs in time, not to start at
// the oldest ones still waiting (which would put it up to the lag early). At
// the end, whatever is left is mixed the same way rather than thrown away.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace norvane::engine {

class InputMixer {
 public:
  // 0.5 s of master-format audio (48000 Hz, 2 channels).
  static constexpr std::size_t kDefaultMaxLag = 48000;

  InputMixer(std::size_t inputs, float gain, std::size_t channels,
             std::size_t max_lag = kDefaultMaxLag);

  void push(std::size_t input, std::span<const float> samples);

  // How many samples can be mixed now: everything every input has delivered,
  // or more once the lag bound is passed; always whole frames.
  std::size_t ready();

  // Mixes the first `count` samples of every queue (an input short of `count`
  // counts as silence) and removes them. The span stays valid until the next
  // call.
  std::span<const float> mix(std::size_t count);

  // Mixes everything ready() counts. Empty when nothing is ready.
  std::span<const float> mix_ready() { return mix(ready()); }

  // Mixes everything still queued, short inputs padded with silence up to the
  // longest and to a whole frame. Leaves every queue empty.
  std::span<const float> mix_remaining();

  std::size_t queued(std::size_t input) const { return queues_[input].size(); }
  // Whether the input fell short of a mix and has delivered nothing since.
  bool starved(std::size_t input) const { return starved_[input]; }
  // Counts the empty inputs as having missed the time until now (the caller
  // fills a gap with silence of its own).
  void starve_empty();
  std::size_t inputs() const { return queues_.size(); }

 private:
  // A first-in first-out queue of samples kept contiguous, so mixing runs over
  // plain arrays; the consumed front is reclaimed once it outweighs the rest.
  class Queue {
   public:
    std::size_t size() const { return samples_.size() - head_; }
    const float* data() const { return samples_.data() + head_; }
    void push(std::span<const float> s);
    void pop(std::size_t n);
    void push_front_silence(std::size_t n);

   private:
    std::vector<float> samples_;
    std::size_t head_ = 0;
  };

  // Lines up the inputs back from a gap (see above); before every mix.
  void line_up_returned();

  std::vector<Queue> queues_;
  std::vector<bool> starved_;
  std::vector<bool> returned_;
  std::vector<float> mixed_;
  float gain_;
  std::size_t channels_;
  std::size_t max_lag_;
};

}  // namespace norvane::engine
