/*
 * Implements the two halves of the sample ring. Each half keeps its own position privately and
 * publishes it to the shared state after every transfer, reading the other half's published
 * position to learn the room or data available. Positions run from 0 to 2 * capacity - 1, and
 * index() folds them onto the buffer, so each copy splits into at most two pieces at the buffer
 * end.
 */
#include "core_engine/src/engine/output_ring.h"

#include <algorithm>

namespace norvane::engine {

namespace detail {

// The storage is left uninitialized; the reader only ever reads samples the writer has published.
RingState::RingState(std::size_t cap)
    : capacity(cap), samples(std::make_unique_for_overwrite<float[]>(cap)) {}

}  // namespace detail

std::pair<OutputProducer, OutputConsumer> create_output_ring(std::size_t capacity) {
  // A requested capacity of 0 becomes 1, so every ring holds at least one sample.
  auto ring = std::make_shared<detail::RingState>(std::max<std::size_t>(capacity, 1));
  return {OutputProducer(ring), OutputConsumer(ring)};
}

OutputProducer::OutputProducer(std::shared_ptr<detail::RingState> ring) : ring_(std::move(ring)) {}

// The moved-from producer is left with no ring, so its push() writes nothing.
OutputProducer::OutputProducer(OutputProducer&& other) noexcept
    : ring_(std::move(other.ring_)), write_pos_(other.write_pos_) {}

OutputProducer& OutputProducer::operator=(OutputProducer&& other) noexcept {
  if (this != &other) {
    ring_ = std::move(other.ring_);
    write_pos_ = other.write_pos_;
  }
  return *this;
}

// The position is already published after every push; dropping the shared
// state is all that giving up the claim takes.
OutputProducer::~OutputProducer() = default;

std::size_t OutputProducer::push(std::span<const float> samples) {
  if (!ring_ || samples.empty()) return 0;
  detail::RingState& r = *ring_;
  // Acquiring read_pos makes sure the consumer has finished with the slots it freed before they
  // are overwritten.
  const std::size_t read = r.read_pos.load(std::memory_order_acquire);
  const std::size_t room = r.capacity - r.distance(read, write_pos_);
  const std::size_t n = std::min(room, samples.size());
  if (n == 0) return 0;
  const std::size_t start = r.index(write_pos_);
  // Example: capacity 8, read 2, write 6 gives room 4. Pushing 4 starts at index 6, writes 2
  // samples there and 2 at index 0, and write_pos_ becomes 10.
  const std::size_t first = std::min(n, r.capacity - start);
  std::copy_n(samples.data(), first, r.samples.get() + start);
  std::copy_n(samples.data() + first, n - first, r.samples.get());
  write_pos_ = r.advance(write_pos_, n);
  // The release comes after the copies, so a reader that acquires this position also sees the
  // samples.
  r.write_pos.store(write_pos_, std::memory_order_release);
  return n;
}

OutputConsumer::OutputConsumer(std::shared_ptr<detail::RingState> ring) : ring_(std::move(ring)) {}

OutputConsumer::OutputConsumer(OutputConsumer&& other) noexcept
    : ring_(std::move(other.ring_)),
      read_pos_(other.read_pos_),
      cached_write_(other.cached_write_) {}

OutputConsumer& OutputConsumer::operator=(OutputConsumer&& other) noexcept {
  if (this != &other) {
    ring_ = std::move(other.ring_);
    read_pos_ = other.read_pos_;
    cached_write_ = other.cached_write_;
  }
  return *this;
}

OutputConsumer::~OutputConsumer() = default;

std::size_t OutputConsumer::available() {
  if (!ring_) return 0;
  cached_write_ = ring_->write_pos.load(std::memory_order_acquire);
  return ring_->distance(read_pos_, cached_write_);
}

std::size_t OutputConsumer::pop(std::span<float> out) {
  if (!ring_ || out.empty()) return 0;
  detail::RingState& r = *ring_;
  std::size_t ready = r.distance(read_pos_, cached_write_);
  // Touch the writer's cache line only when the cached view falls short.
  if (ready < out.size()) {
    cached_write_ = r.write_pos.load(std::memory_order_acquire);
    ready = r.distance(read_pos_, cached_write_);
  }
  const std::size_t n = std::min(ready, out.size());
  if (n == 0) return 0;
  const std::size_t start = r.index(read_pos_);
  const std::size_t first = std::min(n, r.capacity - start);
  std::copy_n(r.samples.get() + start, first, out.data());
  std::copy_n(r.samples.get(), n - first, out.data() + first);
  read_pos_ = r.advance(read_pos_, n);
  // Publishing read_pos hands the consumed slots back to the producer.
  r.read_pos.store(read_pos_, std::memory_order_release);
  return n;
}

}  // namespace norvane::engine
