#include "core_engine/src/outputs/input_mixer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace norvane::engine {
namespace {

std::vector<float> ramp(std::size_t n, float first) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::vector<float> copy(std::span<const float> s) { return {s.begin(), s.end()}; }

TEST(InputMixer, MixesAlignedSamplesWithTheGain) {
  InputMixer mixer(2, 0.5f, 2);
  mixer.push(0, std::vector<float>{0.4f, 0.4f, -1.0f, 1.0f});
  mixer.push(1, std::vector<float>{0.2f, 0.2f, 1.0f, 1.0f});
  EXPECT_EQ(copy(mixer.mix_ready()), (std::vector<float>{0.3f, 0.3f, 0.0f, 1.0f}));
  EXPECT_TRUE(mixer.mix_ready().empty());
}

TEST(InputMixer, MixesTheShortestQueueAndKeepsTheRest) {
  InputMixer mixer(2, 1.0f, 2);
  mixer.push(0, ramp(5000, 0));
  mixer.push(1, std::vector<float>(3000, 0.0f));
  const auto mixed = copy(mixer.mix_ready());
  EXPECT_EQ(mixed, ramp(3000, 0));
  EXPECT_EQ(mixer.queued(0), 2000u);
  EXPECT_EQ(mixer.queued(1), 0u);

  // The late input's next samples line up with the oldest kept ones.
  mixer.push(1, std::vector<float>(1000, 0.5f));
  EXPECT_EQ(copy(mixer.mix_ready()), ramp(1000, 3000.5f));
  EXPECT_EQ(mixer.queued(0), 1000u);
}

TEST(InputMixer, MixesWholeFramesOnly) {
  InputMixer mixer(1, 1.0f, 2);
  mixer.push(0, ramp(5, 1));
  EXPECT_EQ(copy(mixer.mix_ready()), ramp(4, 1));
  EXPECT_EQ(mixer.queued(0), 1u);
  mixer.push(0, ramp(1, 6));
  EXPECT_EQ(copy(mixer.mix_ready()), (std::vector<float>{5, 6}));
}

TEST(InputMixer, WaitsForASilentInputOnlyUpToTheLag) {
  constexpr std::size_t kLag = 100;
  struct Case {
    const char* name;
    std::size_t first;
    std::size_t second;
    std::size_t mixed;  // samples written now
  };
  for (const Case& c : {Case{"within the lag", kLag, 0, 0}, Case{"just past it", kLag + 2, 0, 2},
                        Case{"far past it", 1000, 0, 1000 - kLag},
                        Case{"second late but delivering", 1000, 300, 1000 - kLag},
                        Case{"odd excess rounds down", kLag + 3, 0, 2}}) {
    SCOPED_TRACE(c.name);
    InputMixer mixer(2, 0.5f, 2, kLag);
    mixer.push(0, ramp(c.first, 1));
    mixer.push(1, std::vector<float>(c.second, 1.0f));
    const auto mixed = copy(mixer.mix_ready());
    ASSERT_EQ(mixed.size(), c.mixed);
    for (std::size_t i = 0; i < mixed.size(); ++i) {
      // The second input's samples while it has them, then silence.
      const float second = i < c.second ? 1.0f : 0.0f;
      ASSERT_FLOAT_EQ(mixed[i], 0.5f * (static_cast<float>(i + 1) + second)) << i;
    }
    EXPECT_EQ(mixer.queued(0), c.first - c.mixed);
    EXPECT_EQ(mixer.queued(1), c.second > c.mixed ? c.second - c.mixed : 0u);
  }
}

// A microphone that stalls while system audio plays: the time it missed was
// mixed as silence, so what it delivers next ends with the newest samples of
// the others, not starts with the oldest still waiting.
TEST(InputMixer, AnInputBackFromAStallStartsAtTheOthersNewestSamples) {
  constexpr std::size_t kLag = 100;
  InputMixer mixer(2, 1.0f, 2, kLag);
  mixer.push(0, ramp(500, 1));
  EXPECT_EQ(mixer.mix_ready().size(), 400u);
  EXPECT_TRUE(mixer.starved(1));
  EXPECT_FALSE(mixer.starved(0));
  mixer.push(1, std::vector<float>(50, 1000.0f));
  EXPECT_FALSE(mixer.starved(1));
  mixer.push(0, ramp(50, 501));
  // Samples 401..500 of the first input are still alone; the second's start
  // with 501.
  const auto mixed = copy(mixer.mix_remaining());
  ASSERT_EQ(mixed.size(), 150u);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    const float second = i >= 100 ? 1000.0f : 0.0f;
    ASSERT_FLOAT_EQ(mixed[i], static_cast<float>(401 + i) + second) << i;
  }

  // Through a gap of the caller's own, the empty inputs missed that time too.
  InputMixer gap(2, 1.0f, 2, kLag);
  gap.push(0, ramp(10, 1));
  gap.starve_empty();
  EXPECT_FALSE(gap.starved(0));
  EXPECT_TRUE(gap.starved(1));
  gap.push(1, ramp(4, 100));
  gap.ready();
  EXPECT_EQ(gap.queued(1), 10u);

  // A late input that comes back with more than the others hold is not
  // pushed later still: its audio stays where it is.
  InputMixer late(2, 1.0f, 2, kLag);
  late.push(0, ramp(500, 1));
  late.mix_ready();
  late.push(1, ramp(300, 1));
  late.ready();
  EXPECT_EQ(late.queued(1), 300u);
}

TEST(InputMixer, RemainingSamplesAreMixedWithSilenceNotDropped) {
  InputMixer mixer(2, 0.5f, 2);
  mixer.push(0, ramp(7, 1));
  mixer.push(1, std::vector<float>{1, 1, 1});
  EXPECT_EQ(copy(mixer.mix_ready()), (std::vector<float>{1, 1.5f}));
  // 5 and 1 left: padded to 6 samples (whole frames).
  EXPECT_EQ(copy(mixer.mix_remaining()), (std::vector<float>{2, 2, 2.5f, 3, 3.5f, 0}));
  EXPECT_EQ(mixer.queued(0), 0u);
  EXPECT_EQ(mixer.queued(1), 0u);
  EXPECT_TRUE(mixer.mix_remaining().empty());
}

}  // namespace
}  // namespace norvane::engine
