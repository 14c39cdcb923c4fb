// The live stream's mixing: chunk sizes, mixing arithmetic, the bounded wait on
// a silent input, the Base64 text, and the mixing thread over real rings.

#include "src/streamer/stream_mixer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core_engine/src/engine/output_ring.h"

namespace norvane::host {
namespace {

using engine::OutputConsumer;
using engine::OutputProducer;

std::vector<float> decode(const std::string& text) {
  std::vector<unsigned char> bytes(text.size());
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                              &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  EXPECT_EQ(length % 4, 0u);
  std::vector<float> samples(length / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[4 * i]) |
                               static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    std::memcpy(&samples[i], &bits, 4);
  }
  return samples;
}

// Interleaved stereo whose mono downmix of frame j is `start + j`.
std::vector<float> ramp(std::size_t samples, float start = 0.0f) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i + 1 < samples; i += 2) {
    out[i] = 2.0f * (start + static_cast<float>(i / 2));
    out[i + 1] = 0.0f;
  }
  if (samples % 2 == 1) out.back() = 0.0f;
  return out;
}

std::vector<float> constant(std::size_t samples, float value) {
  return std::vector<float>(samples, value);
}

std::vector<float> chunk_of(StreamMixer& mixer) {
  const auto chunk = mixer.next_chunk();
  return {chunk.begin(), chunk.end()};
}

TEST(StreamMixer, ChunkSizesFollowTheQueuedMicrophoneSamples) {
  struct Case {
    std::size_t queued;
    std::vector<std::size_t> chunks;  // decimated samples per chunk, in order
    std::size_t left;
  };
  const Case cases[] = {
      {1919, {}, 1919},    {1920, {320}, 0},      {3000, {500}, 0}, {3840, {640}, 0},
      {5000, {640}, 1160}, {7680, {640, 640}, 0}, {2000, {333}, 0},
  };
  for (const auto& c : cases) {
    StreamMixer mixer(1, 1.0f);
    const auto samples = ramp(c.queued);
    mixer.push(0, samples);
    float next = 0.0f;  // every mono frame mixed so far, in order
    for (const std::size_t size : c.chunks) {
      const auto chunk = chunk_of(mixer);
      ASSERT_EQ(chunk.size(), size) << c.queued;
      for (std::size_t t = 0; t < chunk.size(); ++t) {
        ASSERT_FLOAT_EQ(chunk[t], next + 3.0f * static_cast<float>(t) + 1.0f) << c.queued;
      }
      next += static_cast<float>(std::min<std::size_t>(3840, c.queued) / 2);
    }
    EXPECT_TRUE(mixer.next_chunk().empty()) << c.queued;
    EXPECT_EQ(mixer.queued(0), c.left) << c.queued;
  }
}

TEST(StreamMixer, MixesAlignedSamplesWithTheGainBeforeDownmixing) {
  StreamMixer mixer(2, 0.5f);
  mixer.push(0, constant(1920, 0.2f));
  mixer.push(1, constant(1920, 0.4f));
  const auto chunk = chunk_of(mixer);
  ASSERT_EQ(chunk.size(), 320u);
  for (const float s : chunk) ASSERT_NEAR(s, 0.3f, 1e-6f);

  // Left 0.2 + 0.4, right 0 + 0.6: the channels are mixed apart, then averaged.
  std::vector<float> mic(1920), sys(1920);
  for (std::size_t i = 0; i < 1920; i += 2) {
    mic[i] = 0.2f;
    sys[i] = 0.4f;
    sys[i + 1] = 0.6f;
  }
  mixer.push(0, mic);
  mixer.push(1, sys);
  for (const float s : chunk_of(mixer)) ASSERT_NEAR(s, 0.5f * (0.6f + 0.6f) * 0.5f, 1e-6f);
}

TEST(StreamMixer, StaysSampleAlignedWhenInputsDeliverInDifferentBlocks) {
  StreamMixer mixer(2, 0.5f);
  const auto mic = ramp(9600);
  const auto sys = ramp(9600, 1000.0f);
  std::vector<float> out;
  std::size_t mic_at = 0, sys_at = 0;
  while (mic_at < mic.size() || sys_at < sys.size()) {
    const std::size_t m = std::min<std::size_t>(480, mic.size() - mic_at);
    const std::size_t s = std::min<std::size_t>(1100, sys.size() - sys_at);
    mixer.push(0, std::span(mic).subspan(mic_at, m));
    mixer.push(1, std::span(sys).subspan(sys_at, s));
    mic_at += m;
    sys_at += s;
    for (auto chunk = mixer.next_chunk(); !chunk.empty(); chunk = mixer.next_chunk()) {
      // The mono frames of one chunk are a whole number of groups of three here.
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
  }
  // Mono frame j mixes to 0.5 * (j + (1000 + j)); groups of three average the middle one.
  ASSERT_EQ(out.size(), 1600u);
  for (std::size_t t = 0; t < out.size(); ++t) {
    ASSERT_NEAR(out[t], 0.5f * (1000.0f + 2.0f * (3.0f * static_cast<float>(t) + 1.0f)), 1e-2f)
        << t;
  }
}

TEST(StreamMixer, UnevenInputsMixOnlyWhatBothDelivered) {
  StreamMixer mixer(2, 0.5f);
  mixer.push(0, constant(4000, 0.2f));
  mixer.push(1, constant(2000, 0.4f));
  EXPECT_EQ(chunk_of(mixer).size(), 333u);
  EXPECT_EQ(mixer.queued(0), 2000u);
  EXPECT_EQ(mixer.queued(1), 0u);
  EXPECT_TRUE(mixer.next_chunk().empty());
}

TEST(StreamMixer, ASilentInputHoldsTheOthersBackForHalfASecondAtMost) {
  StreamMixer mixer(2, 0.5f);
  // Up to the bound nothing flows.
  mixer.push(0, constant(StreamMixer::kMaxLag, 0.2f));
  EXPECT_TRUE(mixer.next_chunk().empty());
  mixer.push(0, constant(StreamMixer::kMinChunk - 2, 0.2f));
  EXPECT_TRUE(mixer.next_chunk().empty());
  // Past it the excess flows, the silent input counting as silence.
  mixer.push(0, constant(2, 0.2f));
  const auto first = chunk_of(mixer);
  ASSERT_EQ(first.size(), 320u);
  for (const float s : first) ASSERT_NEAR(s, 0.1f, 1e-6f);
  EXPECT_EQ(mixer.queued(0), StreamMixer::kMaxLag);

  // Ten seconds of microphone alone: everything beyond the bound comes out and
  // the queue stays bounded.
  std::size_t emitted = 0;
  for (int block = 0; block < 1000; ++block) {
    mixer.push(0, constant(960, 0.2f));
    for (auto chunk = mixer.next_chunk(); !chunk.empty(); chunk = mixer.next_chunk()) {
      emitted += chunk.size();
    }
    ASSERT_LE(mixer.queued(0), StreamMixer::kMaxLag + StreamMixer::kMinChunk);
  }
  EXPECT_GE(emitted * 6, 1000u * 960u - StreamMixer::kMinChunk);

  // The silent input missed that time: when it delivers again, its samples
  // start after the microphone's newest ones, so what was waiting goes out
  // alone, then both mix sample by sample.
  const std::size_t waiting = mixer.queued(0);
  mixer.push(1, constant(4 * StreamMixer::kMinChunk, 0.4f));
  mixer.push(0, constant(4 * StreamMixer::kMinChunk, 0.2f));
  std::vector<float> out;
  for (auto chunk = mixer.next_chunk(); !chunk.empty(); chunk = mixer.next_chunk()) {
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  std::size_t alone = 0;
  std::size_t both = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::abs(out[i] - 0.1f) < 1e-6f) {
      ASSERT_EQ(both, 0u) << i;
      ++alone;
    } else if (std::abs(out[i] - 0.3f) < 1e-6f) {
      ++both;
    }
  }
  EXPECT_NEAR(static_cast<double>(alone), waiting / 6.0, 1.0);
  EXPECT_GT(both * 6, 4 * StreamMixer::kMinChunk - StreamMixer::kMinChunk);
}

// Time that no input fills goes out as silence, so the stream holds as many
// samples as the time it ran and what comes after a gap sits where it
// happened.
TEST(StreamMixer, KeepsRealTimeThroughAGapWhenGivenTheClock) {
  constexpr std::int64_t kSecond = 48000;  // master-format frames
  StreamMixer mixer(1, 1.0f);
  std::vector<float> out;
  const auto drain = [&](std::int64_t clock) {
    for (auto chunk = mixer.next_chunk(clock); !chunk.empty(); chunk = mixer.next_chunk(clock)) {
      EXPECT_GE(chunk.size(), StreamMixer::kMinChunk / 6);
      EXPECT_LE(chunk.size(), StreamMixer::kMaxChunk / 6);
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
  };
  mixer.push(0, constant(2 * kSecond, 0.5f));  // one second of stereo
  drain(kSecond);
  EXPECT_EQ(out.size(), 16000u);
  // Within the lag nothing is made up: the input may only be late.
  drain(kSecond + StreamMixer::kLagBeforeSilence);
  EXPECT_EQ(out.size(), 16000u);
  // Past it the gap goes out as silence, up to half the lag behind the clock.
  drain(2 * kSecond);
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0 * (2.0 - 0.375), 320.0);
  // The input is back with a tenth of a second: the rest of the gap goes
  // first, so that tenth ends at the clock.
  mixer.push(0, constant(2 * kSecond / 10, 0.5f));
  drain(5 * kSecond / 2);
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0 * 2.5, 160.0);
  const auto first_back =
      std::find_if(out.begin() + 16000, out.end(), [](float s) { return s != 0.0f; });
  EXPECT_NEAR(static_cast<double>(first_back - out.begin()), 16000.0 * 2.4, 160.0);
  for (auto it = out.begin() + 16000; it != first_back; ++it) ASSERT_EQ(*it, 0.0f);
  for (auto it = first_back; it != out.end(); ++it) ASSERT_NEAR(*it, 0.5f, 1e-6f);
}

TEST(EncodeChunk, IsStandardPaddedBase64OfLittleEndianFloats) {
  EXPECT_EQ(encode_chunk({}), "");
  const float one[] = {1.0f};  // 0x3F800000, little-endian 00 00 80 3F
  EXPECT_EQ(encode_chunk(one), "AACAPw==");
  const float two[] = {1.0f, -2.0f};  // ... 00 00 00 C0
  EXPECT_EQ(encode_chunk(two), "AACAPwAAAMA=");

  const std::vector<float> five_hundred(500, 0.25f);
  const std::string text = encode_chunk(five_hundred);
  EXPECT_EQ(text.size(), 2668u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_NE(text[text.size() - 2], '=');
  EXPECT_EQ(decode(text), five_hundred);
  // '+' and '/' are the standard alphabet's.
  const std::vector<float> high(3, std::bit_cast<float>(0xFBFFFFFFu));
  EXPECT_NE(encode_chunk(high).find_first_of("+/"), std::string::npos);
}

// Long enough for the loop to have taken whatever it was going to.
constexpr std::chrono::milliseconds kQuiet{100};

// The mixing thread over real rings, with an emitter that keeps every payload.
class LoopRig {
 public:
  LoopRig(std::size_t inputs, float gain) {
    std::vector<OutputConsumer> consumers;
    for (std::size_t i = 0; i < inputs; ++i) {
      auto [producer, consumer] = engine::create_output_ring(65536);
      producers_.push_back(std::move(producer));
      consumers.push_back(std::move(consumer));
    }
    thread_ = std::thread([this, consumers = std::move(consumers), gain]() mutable {
      stream_mix_loop(std::move(consumers), stop_, gain, [this](AudioChunkPayload payload) {
        std::lock_guard lock(mutex_);
        payloads_.push_back(std::move(payload.data));
      });
    });
  }
  ~LoopRig() { stop(); }

  void push(std::size_t input, const std::vector<float>& samples) {
    ASSERT_EQ(producers_[input].push(samples), samples.size());
  }
  void stop() {
    stop_->store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Waits until `count` payloads came (or `within`), then a little more for extras.
  std::vector<std::string> payloads(std::size_t count,
                                    std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto limit = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard lock(mutex_);
        if (payloads_.size() >= count) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  std::vector<OutputProducer> producers_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::vector<std::string> payloads_;
  std::thread thread_;
};

TEST(StreamMixLoop, EmitsOneChunkPerWholeQueueOfMicrophoneSamples) {
  LoopRig rig(1, 1.0f);
  rig.push(0, ramp(3000));
  auto payloads = rig.payloads(1);
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].size(), 2668u);
  EXPECT_EQ(payloads[0].back(), '=');
  EXPECT_NE(payloads[0][payloads[0].size() - 2], '=');
  const auto samples = decode(payloads[0]);
  ASSERT_EQ(samples.size(), 500u);
  EXPECT_FLOAT_EQ(samples[0], 1.0f);
  EXPECT_FLOAT_EQ(samples[499], 3.0f * 499.0f + 1.0f);

  // Nothing was left queued: the next 1919 samples alone stay back, one more
  // makes a chunk of exactly 320 that starts afresh.
  rig.push(0, ramp(1919, 5000.0f));
  EXPECT_EQ(rig.payloads(2, kQuiet).size(), 1u);
  rig.push(0, {0.0f});
  payloads = rig.payloads(2);
  ASSERT_EQ(payloads.size(), 2u);
  const auto second = decode(payloads[1]);
  ASSERT_EQ(second.size(), 320u);
  EXPECT_FLOAT_EQ(second[0], 5001.0f);
}

TEST(StreamMixLoop, MixesTwoRingsAndEndsWhenStopped) {
  LoopRig rig(2, 0.5f);
  rig.push(0, constant(1920, 0.2f));
  EXPECT_TRUE(rig.payloads(1, kQuiet).empty());
  rig.push(1, constant(1920, 0.4f));
  const auto payloads = rig.payloads(1);
  ASSERT_EQ(payloads.size(), 1u);
  for (const float s : decode(payloads[0])) ASSERT_NEAR(s, 0.3f, 1e-6f);
  const auto before = std::chrono::steady_clock::now();
  rig.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST(StreamMixLoop, WithoutConsumersItOnlyWaitsForTheStop) {
  LoopRig rig(0, 1.0f);
  EXPECT_TRUE(rig.payloads(1, kQuiet).empty());
}

TEST(StreamMixLoop, AFailedEmissionLosesThatChunkOnly) {
  auto [producer, consumer] = engine::create_output_ring(65536);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::atomic<int> calls{0};
  std::atomic<int> kept{0};
  std::vector<OutputConsumer> consumers;
  consumers.push_back(std::move(consumer));
  std::thread loop([&, consumers = std::move(consumers)]() mutable {
    stream_mix_loop(std::move(consumers), stop, 1.0f, [&](AudioChunkPayload) {
      if (calls.fetch_add(1) == 0) throw std::runtime_error("no listener");
      kept.fetch_add(1);
    });
  });
  const auto block = constant(3840, 0.1f);
  producer.push(block);
  producer.push(block);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (calls.load() < 2 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop->store(true);
  loop.join();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(kept.load(), 1);
}

}  // namespace
}  // namespace norvane::host
