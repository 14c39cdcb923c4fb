// How long a ring reader may sleep when it finds nothing to do. Capture fills
// the rings in 10 ms blocks, so readers wake about once a block rather than
// spinning on short sleeps, whose wake-ups alone cost several percent of a
// core. A small ring shortens the pause so that it never sleeps through more
// than a quarter of the ring's room.
#pragma once

#include <algorithm>
#include <chrono>
#include <span>

#include "core_engine/src/engine/output_ring.h"

namespace norvane::engine {

// Master-format samples per second (48000 Hz, 2 channels).
inline constexpr long long kMasterSamplesPerSecond = 96000;

inline std::chrono::microseconds ring_poll_pause(std::span<const OutputConsumer> consumers,
                                                 std::chrono::microseconds longest) {
  constexpr auto kShortest = std::chrono::microseconds(200);
  auto pause = longest;
  for (const auto& consumer : consumers) {
    const auto quarter = std::chrono::microseconds(static_cast<long long>(consumer.capacity()) *
                                                   1'000'000 / kMasterSamplesPerSecond / 4);
    pause = std::min(pause, quarter);
  }
  return std::clamp(pause, kShortest, std::max(longest, kShortest));
}

}  // namespace norvane::engine
