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
  return downmix(mixer_.mix(std::min(ready, kMaxChunk)));
}

std::span<const float> StreamMixer::downmix(std::span<const float> mixed) {
  const std::size_t k = mixed.size();
  frames_out_ += static_cast<std::int64_t>(k / 2);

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

std::span<const float> StreamMixer::silence(std::int64_t frames) {
  frames_out_ += frames;
  decimated_.assign(static_cast<std::size_t>(frames / 3), 0.0f);
  return decimated_;
}

std::int64_t StreamMixer::queued_frames() const {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < mixer_.inputs(); ++i) longest = std::max(longest, mixer_.queued(i));
  return static_cast<std::int64_t>(longest / 2);
}

std::span<const float> StreamMixer::next_chunk(std::int64_t clock_frames) {
  constexpr std::int64_t kChunkFrames = kMaxChunk / 2;
  if (in_gap_ && queued_frames() > 0) {
    // Audio is back: the rest of the gap goes first, so it ends at the clock.
    in_gap_ = false;
    constexpr std::int64_t kStep = kMinChunk / 2;
    const std::int64_t rest = clock_frames - frames_out_ - queued_frames();
    silence_owed_ = std::max<std::int64_t>(0, (rest + kStep / 2) / kStep * kStep);
  }
  if (silence_owed_ > 0) {
    const std::int64_t n = std::min(silence_owed_, kChunkFrames);
    silence_owed_ -= n;
    return silence(n);
  }
  if (auto chunk = next_chunk(); !chunk.empty()) return chunk;
  if (clock_frames - frames_out_ - queued_frames() <= kLagBeforeSilence) return {};
  // Every input has left the stream behind: what they hold goes out, made up
  // to a whole chunk, then the gap as silence.
  in_gap_ = true;
  const std::span<const float> rest = mixer_.mix_remaining();
  mixer_.starve_empty();
  std::span<const float> out;
  if (!rest.empty()) {
    tail_.assign(rest.begin(), rest.end());
    if (tail_.size() < kMinChunk) tail_.resize(kMinChunk, 0.0f);
    out = downmix(tail_);
  }
  // In whole 20 ms chunks: every chunk keeps its 20 to 40 ms.
  constexpr std::int64_t kStep = kMinChunk / 2;
  silence_owed_ = std::max<std::int64_t>(
      0, (clock_frames - frames_out_ - kLagBeforeSilence / 2) / kStep * kStep);
  return out.empty() ? next_chunk(clock_frames) : out;
}

void stream_mix_loop(std::vector<engine::OutputConsumer> consumers,
                     std::shared_ptr<std::atomic<bool>> stop, float gain, const ChunkEmitter& emit,
                     bool real_time) {
  StreamMixer mixer(consumers.size(), gain);
  const auto pause = engine::ring_poll_pause(consumers, kLongestIdlePause);
  const auto started = std::chrono::steady_clock::now();
  while (!stop->load(std::memory_order_acquire)) {
    for (std::size_t i = 0; i < consumers.size(); ++i) {
      consumers[i].pop_available([&](std::span<const float> s) { mixer.push(i, s); });
    }
    const auto ran = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::span<const float> chunk =
        real_time ? mixer.next_chunk(ran.count() * 48 / 1000) : mixer.next_chunk();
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
