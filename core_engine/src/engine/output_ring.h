// Lock-free single-producer single-consumer ring of f32 samples: the route
// between a pipeline (writer, on the capture thread) and one reader thread.
// create_output_ring() makes a ring and splits it into its two halves; each
// half is move-only, so it exists exactly once. Dropping a half gives up its
// claim; the other half keeps working (a producer without a consumer fills the
// ring once and then reports every further sample as not written).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>

namespace norvane::engine {

namespace detail {

static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Positions run modulo 2 * capacity so that "full" and "empty" differ without
// sacrificing a slot.
struct RingState {
  explicit RingState(std::size_t cap);

  std::size_t capacity;
  std::unique_ptr<float[]> samples;
  alignas(64) std::atomic<std::size_t> write_pos{0};
  alignas(64) std::atomic<std::size_t> read_pos{0};

  std::size_t distance(std::size_t from, std::size_t to) const {
    return to >= from ? to - from : to + 2 * capacity - from;
  }
  std::size_t advance(std::size_t pos, std::size_t n) const {
    pos += n;
    return pos >= 2 * capacity ? pos - 2 * capacity : pos;
  }
  std::size_t index(std::size_t pos) const { return pos >= capacity ? pos - capacity : pos; }
};

}  // namespace detail

class OutputProducer;
class OutputConsumer;

// Allocates a ring holding `capacity` samples (at least 1) and splits it.
std::pair<OutputProducer, OutputConsumer> create_output_ring(std::size_t capacity);

class OutputProducer {
 public:
  OutputProducer() = default;  // holds no ring; push() writes nothing
  OutputProducer(OutputProducer&& other) noexcept;
  OutputProducer& operator=(OutputProducer&& other) noexcept;
  OutputProducer(const OutputProducer&) = delete;
  OutputProducer& operator=(const OutputProducer&) = delete;
  ~OutputProducer();

  // Writes as many samples as there is room for, from the start of `samples`,
  // and returns how many were written. Never waits.
  std::size_t push(std::span<const float> samples);

  std::size_t capacity() const { return ring_ ? ring_->capacity : 0; }

 private:
  friend std::pair<OutputProducer, OutputConsumer> create_output_ring(std::size_t);
  explicit OutputProducer(std::shared_ptr<detail::RingState> ring);

  std::shared_ptr<detail::RingState> ring_;
  std::size_t write_pos_ = 0;  // own position, only this half writes it
};

class OutputConsumer {
 public:
  OutputConsumer() = default;  // holds no ring; reads nothing
  OutputConsumer(OutputConsumer&& other) noexcept;
  OutputConsumer& operator=(OutputConsumer&& other) noexcept;
  OutputConsumer(const OutputConsumer&) = delete;
  OutputConsumer& operator=(const OutputConsumer&) = delete;
  ~OutputConsumer();

  // Samples ready to be read now.
  std::size_t available();

  // Reads up to out.size() samples into `out`; returns how many. Never waits.
  std::size_t pop(std::span<float> out);

  // Hands every sample ready now to `sink` as one or two contiguous spans
  // (std::span<const float>), in order, then frees them; returns the count.
  template <class Sink>
  std::size_t pop_available(Sink&& sink) {
    if (!ring_) return 0;
    cached_write_ = ring_->write_pos.load(std::memory_order_acquire);
    const std::size_t n = ring_->distance(read_pos_, cached_write_);
    if (n == 0) return 0;
    const std::size_t start = ring_->index(read_pos_);
    const std::size_t first = n < ring_->capacity - start ? n : ring_->capacity - start;
    sink(std::span<const float>(ring_->samples.get() + start, first));
    if (first < n) sink(std::span<const float>(ring_->samples.get(), n - first));
    read_pos_ = ring_->advance(read_pos_, n);
    ring_->read_pos.store(read_pos_, std::memory_order_release);
    return n;
  }

  std::size_t capacity() const { return ring_ ? ring_->capacity : 0; }

 private:
  friend std::pair<OutputProducer, OutputConsumer> create_output_ring(std::size_t);
  explicit OutputConsumer(std::shared_ptr<detail::RingState> ring);

  std::shared_ptr<detail::RingState> ring_;
  std::size_t read_pos_ = 0;      // own position, only this half writes it
  std::size_t cached_write_ = 0;  // last writer position seen
};

}  // namespace norvane::engine
