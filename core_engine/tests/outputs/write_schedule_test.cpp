#include "core_engine/src/outputs/write_schedule.h"

#include <gtest/gtest.h>

namespace norvane::engine {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Fragment k (from 1) is on disk once k * 24576 + 2048 frames are written;
// the pass after `frames_out` aims one 10 ms block past the next such point.
TEST(WriteSchedule, NextPassCompletesTheNextFragment) {
  struct Case {
    std::int64_t frames_out;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0, 26624 + 480},          // the first fragment
      {2047, 26624 + 480},       //
      {26623, 26624 + 480},      // one frame short of it: a short wait, not a fragment later
      {26624, 51200 + 480},      // written: the next one
      {27000, 51200 + 480},      //
      {51199, 51200 + 480},      //
      {2458112, 2459648 + 480},  // a minute in (fragment 100 is at 2459648)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_fragment_frames(c.frames_out), c.expected) << c.frames_out;
  }
}

TEST(WriteSchedule, PauseRunsToTheNextFragmentWithinItsBounds) {
  const microseconds shortest = milliseconds(10);
  const microseconds longest = milliseconds(600);
  // A fragment and a block away: 25056 frames.
  EXPECT_EQ(pause_until_next_fragment(26624, shortest, longest), microseconds(522000));
  // A frame short of a point: the wait for the block that reaches it.
  EXPECT_EQ(pause_until_next_fragment(26623, shortest, longest), microseconds(10020));
  // Never shorter than asked, never longer than a small ring allows.
  EXPECT_EQ(pause_until_next_fragment(26623, milliseconds(20), longest), milliseconds(20));
  EXPECT_EQ(pause_until_next_fragment(26624, shortest, milliseconds(100)), milliseconds(100));
  EXPECT_EQ(pause_until_next_fragment(26623, shortest, microseconds(200)), microseconds(200));
}

}  // namespace
}  // namespace norvane::engine
