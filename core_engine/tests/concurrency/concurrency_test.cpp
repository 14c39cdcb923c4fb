// Threads moving long known sequences through rings and queues. Also built
// with ThreadSanitizer as its own program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core_engine/src/engine/bounded_queue.h"
#include "core_engine/src/engine/output_ring.h"
#include "core_engine/src/engine/pipeline.h"

namespace norvane::engine {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kSamples = 960'000;
#else
constexpr std::size_t kSamples = 7'680'000;  // exact in f32 below 2^24
#endif

// Every sample arrives once, in order, when the producer retries until written.
TEST(RingConcurrency, RetryingProducerDeliversTheWholeSequence) {
  constexpr std::size_t kRetrySamples = kSamples / 2;
  auto [producer, consumer] = create_output_ring(4096);
  std::thread writer([&producer] {
    std::minstd_rand rng(7);
    std::vector<float> block;
    std::size_t next = 0;
    while (next < kRetrySamples) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 1500, kRetrySamples - next);
      block.resize(n);
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<float>(next + i);
      std::size_t done = 0;
      while (done < n) {
        const std::size_t pushed = producer.push(std::span(block).subspan(done));
        if (pushed == 0) std::this_thread::yield();
        done += pushed;
      }
      next += n;
    }
  });
  std::size_t expected = 0;
  std::size_t mismatches = 0;
  std::vector<float> out(1024);
  std::minstd_rand rng(11);
  auto check = [&](std::span<const float> run) {
    for (const float v : run) mismatches += v != static_cast<float>(expected++);
  };
  // Alternate both ways of reading, with varying sizes.
  while (expected < kRetrySamples) {
    if (rng() % 2 == 0) {
      const std::size_t got = consumer.pop(std::span(out).first(1 + rng() % out.size()));
      check(std::span(out).first(got));
    } else {
      consumer.pop_available(check);
    }
  }
  writer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(expected, kRetrySamples);
}

// Checks what a reader of a pipeline output saw: strictly increasing, and from
// every block only a prefix (the pipeline writes what fits from the block start).
void expect_prefixes_in_order(const std::vector<float>& values, std::size_t block) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto v = static_cast<std::size_t>(values[i]);
    const bool block_start = v % block == 0;
    const bool follows = i > 0 && static_cast<std::size_t>(values[i - 1]) == v - 1;
    if (!(block_start || follows)) ++bad;
    if (i > 0 && values[i] <= values[i - 1]) ++bad;
  }
  EXPECT_EQ(bad, 0u);
}

struct PipelineRun {
  std::vector<float> received;
  std::uint32_t dropped = 0;
  std::size_t capacity = 0;
};

// A capture thread drives a pipeline with blocks of a counting sequence while
// a reader thread drains its output; with `release_midway` the reader releases
// its consumer once the capture thread is halfway through.
PipelineRun run_pipeline(bool release_midway) {
  constexpr std::size_t kBlock = 960;
  constexpr std::size_t kCapacity = 8192;
  auto [tx, rx] = create_bounded_queue<PipelineCommand>(4);
  auto [rtx, rrx] = create_bounded_queue<RetiredProcessor>(4);
  auto metrics = std::make_shared<NodeMetrics>();
  RealTimePipeline pipeline(std::move(rx), std::move(rtx), metrics, kMasterFormat, 2, 2);
  auto [producer, consumer] = create_output_ring(kCapacity);
  EXPECT_TRUE(tx.try_send(AddOutput{"out", std::move(producer)}));

  PipelineRun run;
  run.capacity = kCapacity;
  std::atomic<bool> done{false};
  std::atomic<std::size_t> progress{0};
  std::atomic<bool> released{false};
  std::thread reader([&, c = std::move(consumer)]() mutable {
    std::optional<OutputConsumer> held(std::move(c));
    auto take = [&](std::span<const float> s) {
      run.received.insert(run.received.end(), s.begin(), s.end());
    };
    for (;;) {
      const bool finished = done.load(std::memory_order_acquire);
      held->pop_available(take);
      if (release_midway && progress.load(std::memory_order_relaxed) >= kSamples / 2) {
        held.reset();  // released midway
        released.store(true, std::memory_order_release);
        return;
      }
      if (finished) return;
      std::this_thread::yield();
    }
  });

  std::vector<float> block(kBlock);
  for (std::size_t start = 0; start < kSamples; start += kBlock) {
    for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<float>(start + i);
    pipeline.process_callback(block);
    progress.store(start + kBlock, std::memory_order_relaxed);
    // Hold at the halfway mark until the reader has let go, so that more than
    // a ringful is written after the release whatever the scheduling.
    if (release_midway && start + kBlock == kSamples / 2) {
      while (!released.load(std::memory_order_acquire)) std::this_thread::yield();
    }
    if (start % (kBlock * 64) == 0) std::this_thread::yield();
  }
  done.store(true, std::memory_order_release);
  reader.join();
  run.dropped = metrics->dropped_samples.load();
  return run;
}

TEST(PipelineConcurrency, ReaderSeesOrderedPrefixesAndDropsAreCountedExactly) {
  static_assert(kSamples % 960 == 0);
  const PipelineRun run = run_pipeline(false);
  expect_prefixes_in_order(run.received, 960);
  EXPECT_EQ(run.received.size() + run.dropped, kSamples);
}

TEST(PipelineConcurrency, ReleasingTheConsumerMidwayLeavesOneRingfulThenDropsEverything) {
  const PipelineRun run = run_pipeline(true);
  expect_prefixes_in_order(run.received, 960);
  ASSERT_LE(run.received.size(), kSamples / 2);
  // After the release the producer fills the ring exactly once.
  EXPECT_EQ(run.received.size() + run.capacity + run.dropped, kSamples);
}

// Several senders and receivers: every value is received exactly once.
TEST(QueueConcurrency, EveryValueIsReceivedExactlyOnce) {
  constexpr int kPerSender = 50'000;
  constexpr int kSenders = 3;
  constexpr int kReceivers = 2;
  auto [tx, rx] = create_bounded_queue<std::unique_ptr<int>>(8);
  std::vector<std::atomic<int>> seen(kPerSender * kSenders);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([s, sender = tx]() mutable {
      for (int i = 0; i < kPerSender; ++i) {
        auto value = std::make_unique<int>(s * kPerSender + i);
        for (;;) {
          auto sent = sender.try_send(std::move(value));
          if (sent) break;
          value = std::move(sent.error().value);
          std::this_thread::yield();
        }
      }
    });
  }
  { auto gone = std::move(tx); }
  std::atomic<int> order_faults{0};
  for (int r = 0; r < kReceivers; ++r) {
    threads.emplace_back([&, receiver = rx]() mutable {
      std::vector<int> last(kSenders, -1);
      for (;;) {
        auto got = receiver.try_receive();
        if (!got) {
          if (got.error() == ReceiveFailure::Disconnected) return;
          std::this_thread::yield();
          continue;
        }
        const int v = **got;
        seen[static_cast<std::size_t>(v)].fetch_add(1, std::memory_order_relaxed);
        // One sender's values reach any one receiver in the order sent.
        if (v <= last[static_cast<std::size_t>(v / kPerSender)]) ++order_faults;
        last[static_cast<std::size_t>(v / kPerSender)] = v;
      }
    });
  }
  { auto gone = std::move(rx); }
  for (auto& t : threads) t.join();
  int wrong = 0;
  for (const auto& count : seen) wrong += count.load() != 1;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(order_faults.load(), 0);
}

}  // namespace
}  // namespace norvane::engine
