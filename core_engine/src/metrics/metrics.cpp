/*
 * Converts durations to whole microseconds and records them into the rolling per-second windows of
 * LatencyHistogram.
 */
#include "core_engine/src/metrics/metrics.h"

namespace norvane::engine {

std::uint32_t duration_to_u32_us(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  // Splitting at whole seconds keeps the multiply in uint64. For example, 1.5 s gives 1'000'000 +
  // 500'000 = 1'500'000 µs, and 999 ns truncates to 0.
  const auto nanos = (duration - seconds).count();
  const auto us = static_cast<std::uint64_t>(seconds.count()) * 1'000'000u +
                  static_cast<std::uint64_t>(nanos) / 1000u;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(us > kMax ? kMax : us);
}

void LatencyHistogram::record_at(std::uint32_t duration_us, Clock::time_point now) {
  last.store(duration_us, std::memory_order_relaxed);
  const auto elapsed = now - start;
  // Seconds since start, or 0 if now precedes it. For example, second 61 maps to window 1; its
  // stored second differs, so that window is reset first.
  const std::uint64_t second =
      elapsed.count() <= 0 ? 0
                           : static_cast<std::uint64_t>(
                                 std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  Window& w = windows[second % kWindowCount];
  // Only this thread writes, so relaxed reads of our own stores are exact.
  if (w.second.load(std::memory_order_relaxed) != second) {
    for (auto& bucket : w.buckets) bucket.store(0, std::memory_order_relaxed);
    w.count.store(0, std::memory_order_relaxed);
    w.max.store(0, std::memory_order_relaxed);
    // Stored with release only after the zeroing above.
    w.second.store(second, std::memory_order_release);
  }
  w.buckets[bucket_index(duration_us)].fetch_add(1, std::memory_order_relaxed);
  std::uint32_t current = w.max.load(std::memory_order_relaxed);
  // Raises max only while the new duration is larger; a failed exchange reloads current and
  // retries.
  while (current < duration_us &&
         !w.max.compare_exchange_weak(current, duration_us, std::memory_order_relaxed)) {
  }
  w.count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace norvane::engine
