#include "src/streamer/stream_mixer.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core_engine/src/outputs/poll_pause.h"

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
  std::vector<unsigned char> bytes(samples.size() * sizeof(float));
  if constexpr (std::endian::native == std::endian::little) {
    if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
      for (std::size_t b = 0; b < 4; ++b)
        bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
  }
  // The encoded length counts the terminating NUL, which the text drops.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

StreamMixer::StreamMixer(std::size_t inputs, float gain, std::size_t max_lag)
    : queues_(inputs), gain_(gain), max_lag_(max_lag) {
  mix_.reserve(kMaxChunk);
  mono_.reserve(kMaxChunk / 2);
  decimated_.reserve(kMaxChunk / 6);
}

void StreamMixer::Queue::push(std::span<const float> s) {
  if (head_ > 0 && head_ >= samples_.size() - head_) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  samples_.insert(samples_.end(), s.begin(), s.end());
}

void StreamMixer::Queue::pop(std::size_t n) {
  head_ += n;
  if (head_ >= samples_.size()) {
    samples_.clear();
    head_ = 0;
  }
}

std::span<const float> StreamMixer::next_chunk() {
  if (queues_.empty()) return {};
  std::size_t shortest = queues_[0].size();
  std::size_t longest = shortest;
  for (const auto& q : queues_) {
    shortest = std::min(shortest, q.size());
    longest = std::max(longest, q.size());
  }
  std::size_t ready = shortest;
  if (longest - shortest > max_lag_) ready = longest - max_lag_;
  if (ready < kMinChunk) return {};
  std::size_t k = std::min(ready, kMaxChunk);
  // Whole stereo frames, so that a lone sample never swaps the channels after it.
  k -= k % 2;

  mix_.assign(k, 0.0f);
  for (auto& q : queues_) {
    const std::size_t take = std::min(k, q.size());
    const float* in = q.data();
    for (std::size_t i = 0; i < take; ++i) mix_[i] += in[i];
    q.pop(take);
  }
  for (float& s : mix_) s *= gain_;

  mono_.resize(k / 2);
  for (std::size_t j = 0; j < mono_.size(); ++j) mono_[j] = (mix_[2 * j] + mix_[2 * j + 1]) * 0.5f;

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
