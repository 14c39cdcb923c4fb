/*
 * Tests a float ring split into a producer half and a consumer half that share one buffer. push
 * writes as many samples as fit, taken from the start of the block, and returns that count; pop
 * and pop_available take samples out in order and give their space back. Each half keeps its own
 * position, which travels with it on move. Either half goes on working after the other is
 * released.
 */
#include "core_engine/src/engine/output_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace norvane::engine {
namespace {

std::vector<float> iota(std::size_t n, float from = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(OutputRing, PushAcceptsOnlyWhatFitsFromTheBlockStart) {
  struct Case {
    std::size_t capacity;
    std::size_t prefill;  // pushed then fully popped, to move the positions
    std::size_t occupied;
    std::size_t block;
    std::size_t expected_written;
  };
  // Each push writes min(block, capacity - occupied). In {8, 6, 3, 8, 5}, 8 - 3 = 5 slots are
  // free, so 5 of 8 samples are taken. {8, 15, 8, 1, 0} is already full and takes nothing.
  // Prefills of 13 and 15 start the positions well round the ring.
  const Case cases[] = {
      {8, 0, 0, 4, 4}, {8, 0, 0, 8, 8},          {8, 0, 0, 12, 8}, {8, 0, 5, 4, 3},
      {8, 6, 0, 8, 8}, {8, 6, 3, 8, 5},          {8, 13, 2, 7, 6}, {8, 15, 8, 1, 0},
      {1, 3, 0, 2, 1}, {1000, 0, 0, 4096, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " prefill " << c.prefill
                                    << " occupied " << c.occupied << " block " << c.block);
    auto [producer, consumer] = create_output_ring(c.capacity);
    std::vector<float> sink(c.capacity);
    // Step the positions round the ring (and past 2 * capacity) a sample at a time.
    for (std::size_t i = 0; i < c.prefill; ++i) {
      const float one = -1.0f;
      ASSERT_EQ(producer.push({&one, 1}), 1u);
      ASSERT_EQ(consumer.pop({sink.data(), 1}), 1u);
    }
    const auto head = iota(c.occupied, 1000.0f);
    ASSERT_EQ(producer.push(head), c.occupied);
    const auto block = iota(c.block);
    EXPECT_EQ(producer.push(block), c.expected_written);
    EXPECT_EQ(consumer.available(), c.occupied + c.expected_written);

    // Larger than any possible content and filled with -7, so pop is shown to stop at what is
    // available.
    std::vector<float> out(c.capacity + 4, -7.0f);
    const std::size_t got = consumer.pop(out);
    ASSERT_EQ(got, c.occupied + c.expected_written);
    std::vector<float> expected = head;
    expected.insert(expected.end(), block.begin(),
                    block.begin() + static_cast<std::ptrdiff_t>(c.expected_written));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got)),
              expected);
    EXPECT_EQ(consumer.available(), 0u);
  }
}

TEST(OutputRing, PopAvailableHandsOverBothRunsOfAWrappedRing) {
  auto [producer, consumer] = create_output_ring(6);
  std::vector<float> scratch(6);
  ASSERT_EQ(producer.push(iota(4)), 4u);
  ASSERT_EQ(consumer.pop({scratch.data(), 4}), 4u);
  ASSERT_EQ(producer.push(iota(5, 10.0f)), 5u);  // 2 at the end, 3 wrapped to the front

  std::vector<std::size_t> runs;
  std::vector<float> received;
  // Wrapped content is passed as two contiguous runs, the tail of the buffer and then its front,
  // and the return value is their total.
  const std::size_t n = consumer.pop_available([&](std::span<const float> run) {
    runs.push_back(run.size());
    received.insert(received.end(), run.begin(), run.end());
  });
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(runs, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(received, iota(5, 10.0f));
  // Once the ring is empty the callback is not called at all.
  EXPECT_EQ(consumer.pop_available([](std::span<const float>) { FAIL(); }), 0u);
  EXPECT_EQ(producer.push(iota(6)), 6u);  // the space was given back
}

TEST(OutputRing, ProducerWithoutConsumerFillsTheRingOnceThenWritesNothing) {
  auto [producer, consumer] = create_output_ring(10);
  ASSERT_EQ(producer.push(iota(4)), 4u);
  { OutputConsumer gone = std::move(consumer); }
  // With no consumer, nothing frees space, so the ten slots fill only once: 4 + 4 + 2, then 0.
  EXPECT_EQ(producer.push(iota(4)), 4u);
  EXPECT_EQ(producer.push(iota(4)), 2u);
  EXPECT_EQ(producer.push(iota(4)), 0u);
}

TEST(OutputRing, ConsumerKeepsReadingAfterTheProducerIsReleased) {
  auto [producer, consumer] = create_output_ring(10);
  ASSERT_EQ(producer.push(iota(7)), 7u);
  { OutputProducer gone = std::move(producer); }
  std::vector<float> out(10);
  EXPECT_EQ(consumer.pop(out), 7u);
  EXPECT_EQ(consumer.pop(out), 0u);
}

TEST(OutputRing, MovedHalvesCarryTheirPositions) {
  auto [producer, consumer] = create_output_ring(4);
  ASSERT_EQ(producer.push(iota(3)), 3u);
  std::vector<float> out(2);
  ASSERT_EQ(consumer.pop(out), 2u);
  OutputProducer p2 = std::move(producer);
  OutputConsumer c2 = std::move(consumer);
  EXPECT_EQ(producer.push(iota(1)), 0u);  // NOLINT: moved-from half holds nothing
  EXPECT_EQ(consumer.available(), 0u);    // NOLINT
  // After three pushed and two popped, one sample (2) remains and three slots are free, so the
  // moved producer accepts 3 of 4.
  EXPECT_EQ(p2.push(iota(4, 3.0f)), 3u);
  std::vector<float> all(8);
  ASSERT_EQ(c2.pop(all), 4u);
  EXPECT_EQ(std::vector<float>(all.begin(), all.begin() + 4), (std::vector<float>{2, 3, 4, 5}));
}

TEST(OutputRing, CapacityZeroIsRaisedToOne) {
  // A ring of one sample accepts only the first of three.
  auto [producer, consumer] = create_output_ring(0);
  EXPECT_EQ(producer.capacity(), 1u);
  EXPECT_EQ(producer.push(iota(3)), 1u);
}

}  // namespace
}  // namespace norvane::engine
