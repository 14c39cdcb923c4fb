/*
 * Checks that ring_poll_pause returns the given longest wait, cut to a quarter of the audio the
 * smallest ring holds and raised to at least 200 µs, with an empty ring list leaving the longest
 * wait as it is.
 */
#include "core_engine/src/outputs/poll_pause.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane::engine {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(RingPollPause, NeverSleepsThroughMoreThanAQuarterOfTheSmallestRing) {
  struct Case {
    std::vector<std::size_t> capacities;
    microseconds longest;
    microseconds expected;
  };
  // Ring time is counted at 96000 samples a second (48 kHz stereo): 1024 samples last 10.67 ms,
  // and a quarter of that is 2666 µs; 16 samples give about 42 µs, which the 200 µs floor
  // replaces.
  const Case cases[] = {
      {{65536}, milliseconds(10), milliseconds(10)},          // 0.68 s ring: the cap
      {{65536, 65536}, milliseconds(5), milliseconds(5)},     // the streamer's cap
      {{65536, 1024}, milliseconds(10), microseconds(2666)},  // 10.7 ms ring: a quarter
      {{16}, milliseconds(10), microseconds(200)},            // never a busy spin
      {{}, milliseconds(5), milliseconds(5)},                 // nothing to read
      {{65536}, microseconds(0), microseconds(200)},
  };
  for (const auto& c : cases) {
    std::vector<OutputProducer> producers;
    std::vector<OutputConsumer> consumers;
    for (const std::size_t capacity : c.capacities) {
      auto [producer, consumer] = create_output_ring(capacity);
      producers.push_back(std::move(producer));
      consumers.push_back(std::move(consumer));
    }
    EXPECT_EQ(ring_poll_pause(consumers, c.longest), c.expected)
        << c.capacities.size() << " rings, longest " << c.longest.count() << " us";
  }
}

}  // namespace
}  // namespace norvane::engine
