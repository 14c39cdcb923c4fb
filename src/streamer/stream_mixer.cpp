#include "src/streamer/stream_mixer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core_engine/src/outputs/poll_pause.h"
#include "src/lib/base64.h"

namespace norvane::host {

namespace {

// Capture delivers 10 ms blocks and a chunk needs two of them. Waking every
// half block keeps the added delay under 5 ms at a tenth of the wake-ups of a
// 0.5 ms poll.
constexpr auto kLongestIdlePause = std::chrono::milliseconds(5);

}  // namespace

void to_json(nlohmann::json& json, const AudioChunkPayload& payload) {
  json = nlohmann::json{{"data", payload.data}};
}

std::string encode_chunk(std::span<const float> samples) {
  std::string bytes(samples.size() * sizeof(float), '\0');
  if constexpr (std::endian::native == std::endian::little) {
    if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
      for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(bits >> (8 * b));
    }
  }
  return to_base64(bytes);
}

StreamMixer::StreamMixer(std::size_t inputs, float gain, std::size_t max_lag)
    : mixer_(inputs, gain, 2, max_lag) {
  mono_.reserve(kMaxChunk / 2);
  decimated_.reserve(kMaxChunk / 6);
}

std::span<const float> StreamMixer::next_chunk() {
  const std::size_t ready = mixer_.ready();
  if (ready < kMinChunk) return {};
  // ready() counts whole stereo frames and the largest chunk is one too.
  const auto mixed = mixer_.mix(std::min(ready, kMaxChunk));
  const std::size_t k = mixed.size();

  mono_.resize(k / 2);
  for (std::size_t j = 0; j < mono_.size(); ++j)
    mono_[j] = (mixed[2 * j] + mixed[2 * j + 1]) * 0.5f;

  // Mono samples past the last whole group of three are dropped.
  decimated_.resize(mono_.size() / 3);
  for (std::size_t t = 0; t < decimated_.size(); ++t) {
    decimated_[t] = (mono_[3 * t] + mono_[3 * t + 1] + mono_[3 * t + 2]) / 3.0f;
  }
  return decimated_;
}

void stream_mix_loop(std::vector<engine::OutputConsumer> consumers,
                     std::shared_ptr<std::atomic<bool>> stop, float gain,
                     const ChunkEmitter& emit) {
  StreamMixer mixer(consumers.size(), gain);
  const auto pause = engine::ring_poll_pause(consumers, kLongestIdlePause);
  while (!stop->load(std::memory_order_acquire)) {
    for (std::size_t i = 0; i < consumers.size(); ++i) {
      consumers[i].pop_available([&](std::span<const float> s) { mixer.push(i, s); });
    }
    const std::span<const float> chunk = mixer.next_chunk();
    if (chunk.empty()) {
      std::this_thread::sleep_for(pause);
      continue;
    }
    try {
      emit(AudioChunkPayload{encode_chunk(chunk)});
    } catch (...) {
      // A lost emission loses this chunk only.
    }
  }
}

}  // namespace norvane::host
