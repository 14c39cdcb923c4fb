// Lock-free metrics records of the engine. Each record has exactly one writing
// thread (a capture thread or an AAC writer thread) and may be read from any
// thread at any time; readers must tolerate a window caught mid-reset. Records
// are shared through std::shared_ptr and their fields are read directly.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace norvane::engine {

// Recording runs on capture threads: the counters must never fall back to locks.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

// Whole microseconds (seconds * 1'000'000 + nanoseconds / 1000), saturating at
// 4294967295; a negative duration gives 0.
std::uint32_t duration_to_u32_us(std::chrono::nanoseconds duration);

// Rolling histogram of durations (µs) over the last 60 seconds: one window per
// second since creation, reused every 60 seconds, with power-of-two buckets.
// record() is constant time, lock-free and allocation-free.
class LatencyHistogram {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kWindowCount = 60;
  static constexpr std::size_t kBucketCount = 24;
  static constexpr std::uint64_t kUnusedSecond = std::numeric_limits<std::uint64_t>::max();

  struct Window {
    // Bucket 0: 0..1 µs; bucket k (1..22): 2^(k-1) < d <= 2^k; bucket 23: d > 2^22.
    std::array<std::atomic<std::uint64_t>, kBucketCount> buckets{};
    std::atomic<std::uint64_t> second{kUnusedSecond};  // kUnusedSecond: never used
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint32_t> max{0};
  };

  LatencyHistogram() : LatencyHistogram(Clock::now()) {}
  explicit LatencyHistogram(Clock::time_point start_time) : start(start_time) {}
  LatencyHistogram(const LatencyHistogram&) = delete;
  LatencyHistogram& operator=(const LatencyHistogram&) = delete;

  void record(std::uint32_t duration_us) { record_at(duration_us, Clock::now()); }
  // record() with the current instant given by the caller.
  void record_at(std::uint32_t duration_us, Clock::time_point now);

  static constexpr std::size_t bucket_index(std::uint32_t duration_us) {
    if (duration_us < 2) return 0;
    const std::size_t k = 32 - static_cast<std::size_t>(std::countl_zero(duration_us - 1));
    return k < kBucketCount - 1 ? k : kBucketCount - 1;
  }

  const Clock::time_point start;
  std::array<Window, kWindowCount> windows{};
  std::atomic<std::uint32_t> last{0};
};

// One per stream and one per processor.
struct NodeMetrics {
  LatencyHistogram latency;                        // callback durations, µs
  std::atomic<std::uint32_t> last_callback_us{0};  // last callback (or process call), µs
  std::atomic<std::uint32_t> dropped_samples{0};   // stream only; wraps around
  std::atomic<std::uint32_t> last_block_size{0};   // stream only; samples, saturating
};

// One per AAC output, written by its writer thread.
struct AacSinkMetrics {
  LatencyHistogram write_latency;     // each file write, µs
  LatencyHistogram finalize_latency;  // the final dispose, µs
  std::atomic<std::uint64_t> batches_written{0};
  std::atomic<std::uint64_t> samples_written{0};
  std::atomic<std::uint64_t> frames_written{0};
};

}  // namespace norvane::engine
