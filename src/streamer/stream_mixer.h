// The live stream's mixing: the rings' 48 kHz stereo samples become 16 kHz
// mono chunks of 20 to 40 ms, sent to the front end as Base64 text of
// little-endian floats.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_engine/src/engine/output_ring.h"
#include "core_engine/src/outputs/input_mixer.h"

namespace norvane::host {

// The payload of "live-audio-chunk": {"data": Base64 of the chunk's floats}.
struct AudioChunkPayload {
  std::string data;
};
void to_json(nlohmann::json& json, const AudioChunkPayload& payload);

// Consecutive 4-byte little-endian IEEE-754 floats in standard padded Base64.
std::string encode_chunk(std::span<const float> samples);

class StreamMixer {
 public:
  // Chunks span 1920 to 3840 master-format samples: 20 to 40 ms.
  static constexpr std::size_t kMinChunk = 1920;
  static constexpr std::size_t kMaxChunk = 3840;
  // The AAC writer's bound: an input that delivers nothing holds the others
  // back for at most 0.5 s.
  static constexpr std::size_t kMaxLag = engine::InputMixer::kDefaultMaxLag;

  StreamMixer(std::size_t inputs, float gain, std::size_t max_lag = kMaxLag);

  void push(std::size_t input, std::span<const float> samples) { mixer_.push(input, samples); }

  // The next chunk of 16 kHz mono samples, or empty while fewer than 1920
  // samples can be mixed. Inputs are mixed sample-aligned; once one queue is
  // more than max_lag samples ahead of another, its excess is mixed with the
  // short inputs counted as silence. Valid until the next call.
  std::span<const float> next_chunk();

  std::size_t queued(std::size_t input) const { return mixer_.queued(input); }
  std::size_t inputs() const { return mixer_.inputs(); }

 private:
  engine::InputMixer mixer_;
  std::vector<float> mono_;
  std::vector<float> decimated_;
};

using ChunkEmitter = std::function<void(AudioChunkPayload payload)>;

// The mixing thread: drains the consumers, emits every chunk through `emit`
// and pauses half a capture block (5 ms, less for small rings) whenever
// nothing is ready, until `stop` is set. A failed emission loses that chunk
// only.
void stream_mix_loop(std::vector<engine::OutputConsumer> consumers,
                     std::shared_ptr<std::atomic<bool>> stop, float gain, const ChunkEmitter& emit);

}  // namespace norvane::host
