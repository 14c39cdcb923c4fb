// The live stream's mixing: the rings' 48 kHz stereo samples become 16 kHz
// mono chunks of 20 to 40 ms, sent to the front end as Base64 text of
// little-endian floats.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

  // The same, keeping the stream on real time: `clock_frames` master-format
  // frames have passed since the stream started. Time that no input fills
  // for longer than the usual lag goes out as silent chunks, and audio that
  // comes back after such a gap follows the rest of it, so the stream holds
  // as many samples as the time it ran.
  std::span<const float> next_chunk(std::int64_t clock_frames);
  // How far the stream may fall behind before the gap is sent as silence.
  static constexpr std::int64_t kLagBeforeSilence = 48000 * 3 / 4;

  std::size_t queued(std::size_t input) const { return mixer_.queued(input); }
  std::size_t inputs() const { return mixer_.inputs(); }

 private:
  std::span<const float> downmix(std::span<const float> mixed);
  std::span<const float> silence(std::int64_t frames);
  std::int64_t queued_frames() const;

  engine::InputMixer mixer_;
  std::vector<float> mono_;
  std::vector<float> decimated_;
  std::vector<float> tail_;
  std::int64_t frames_out_ = 0;    // master-format frames sent
  std::int64_t silence_owed_ = 0;  // frames of a gap still to send
  bool in_gap_ = false;
};

using ChunkEmitter = std::function<void(AudioChunkPayload payload)>;

// The mixing thread: drains the consumers, emits every chunk through `emit`
// and pauses half a capture block (5 ms, less for small rings) whenever
// nothing is ready, until `stop` is set. A failed emission loses that chunk
// only. `real_time`: the stream keeps to the time since the loop started
// (next_chunk with a clock).
void stream_mix_loop(std::vector<engine::OutputConsumer> consumers,
                     std::shared_ptr<std::atomic<bool>> stop, float gain, const ChunkEmitter& emit,
                     bool real_time = false);

}  // namespace norvane::host
