/*
 * Tests the metrics primitives: duration_to_u32_us, LatencyHistogram with its per-second windows
 * and power-of-two buckets, and the zeroed starting state of NodeMetrics and AacSinkMetrics.
 * record_at takes an explicit time point, so the tests can place samples in chosen seconds counted
 * from the histogram's start.
 */
#include "core_engine/src/metrics/metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace norvane::engine {
namespace {

using namespace std::chrono_literals;
using Clock = LatencyHistogram::Clock;

TEST(DurationToU32Us, Table) {
  // Microseconds are truncated, values past the 32-bit range clamp to its maximum, and negative
  // durations give 0.
  const struct {
    std::chrono::nanoseconds in;
    std::uint32_t out;
  } cases[] = {
      {0ns, 0},
      {999ns, 0},
      {1000ns, 1},
      {1s + 999ns, 1'000'000},
      {1s + 1999ns, 1'000'001},
      {4294s + 967'295'999ns, 4'294'967'295u},
      {4294s + 967'296'000ns, 4'294'967'295u},
      {5000s, 4'294'967'295u},
      {-5ms, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_to_u32_us(c.in), c.out) << c.in.count();
}

TEST(LatencyHistogram, StartsEmpty) {
  LatencyHistogram h;
  EXPECT_EQ(h.last.load(), 0u);
  for (const auto& w : h.windows) {
    // An unused window holds the largest 64-bit value as its second.
    EXPECT_EQ(w.second.load(), 18446744073709551615ull);
    EXPECT_EQ(w.count.load(), 0u);
    EXPECT_EQ(w.max.load(), 0u);
    for (const auto& b : w.buckets) EXPECT_EQ(b.load(), 0u);
  }
}

TEST(LatencyHistogram, BucketClasses) {
  // Bucket b holds values above 2^(b-1) up to 2^b, with 0 and 1 in bucket 0. For example, 1024 =
  // 2^10 goes to bucket 10 and 1025 to bucket 11. Everything above 2^22 lands in bucket 23.
  const struct {
    std::uint32_t us;
    std::size_t bucket;
  } cases[] = {
      {0, 0},
      {1, 0},
      {2, 1},
      {3, 2},
      {4, 2},
      {5, 3},
      {8, 3},
      {9, 4},
      {1024, 10},
      {1025, 11},
      {4194304, 22},
      {4194305, 23},
      {4294967295u, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    const auto start = Clock::now();
    LatencyHistogram h(start);
    h.record_at(c.us, start);
    const auto& w = h.windows[0];
    for (std::size_t b = 0; b < LatencyHistogram::kBucketCount; ++b) {
      EXPECT_EQ(w.buckets[b].load(), b == c.bucket ? 1u : 0u) << "bucket " << b;
    }
    EXPECT_EQ(h.last.load(), c.us);
  }
}

TEST(LatencyHistogram, SameSecondAccumulatesCountAndMax) {
  const auto start = Clock::now();
  LatencyHistogram h(start);
  h.record_at(40, start + 3s + 100ms);
  h.record_at(25, start + 3s + 900ms);
  // The window index is the second since start, here 3, and both samples share that window.
  const auto& w = h.windows[3];
  EXPECT_EQ(w.second.load(), 3u);
  EXPECT_EQ(w.count.load(), 2u);
  EXPECT_EQ(w.max.load(), 40u);
  EXPECT_EQ(h.last.load(), 25u);
}

TEST(LatencyHistogram, WindowsAreReusedEverySixtySeconds) {
  const auto start = Clock::now();
  LatencyHistogram h(start);
  h.record_at(1000, start + 5s);
  h.record_at(1000, start + 5s);
  h.record_at(7, start + 6s);
  h.record_at(3, start + 65s);  // same window as second 5: cleared first
  const auto& reused = h.windows[5];
  // Second 65 maps to window 65 mod 60 = 5. The earlier 1000 us samples in bucket 10 are cleared,
  // and only the 3 us sample remains, in bucket 2.
  EXPECT_EQ(reused.second.load(), 65u);
  EXPECT_EQ(reused.count.load(), 1u);
  EXPECT_EQ(reused.max.load(), 3u);
  EXPECT_EQ(reused.buckets[10].load(), 0u);
  EXPECT_EQ(reused.buckets[2].load(), 1u);
  EXPECT_EQ(h.windows[6].second.load(), 6u);  // neighbours untouched
  EXPECT_EQ(h.windows[6].count.load(), 1u);
}

TEST(LatencyHistogram, RecordUsesTheCurrentSecond) {
  LatencyHistogram h;
  h.record(12);
  std::uint64_t total = 0;
  for (const auto& w : h.windows) total += w.count.load();
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(h.last.load(), 12u);
}

TEST(Records, StartZeroed) {
  NodeMetrics node;
  EXPECT_EQ(node.last_callback_us.load(), 0u);
  EXPECT_EQ(node.dropped_samples.load(), 0u);
  EXPECT_EQ(node.last_block_size.load(), 0u);
  AacSinkMetrics sink;
  EXPECT_EQ(sink.batches_written.load(), 0u);
  EXPECT_EQ(sink.samples_written.load(), 0u);
  EXPECT_EQ(sink.frames_written.load(), 0u);
  EXPECT_EQ(sink.write_latency.windows[0].second.load(), LatencyHistogram::kUnusedSecond);
}

}  // namespace
}  // namespace norvane::engine
