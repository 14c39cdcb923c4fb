// The engine controller: creates named streams (each a RealTimePipeline handed
// to a capture source), routes them to named outputs (lock-free rings) and
// hands out the rings' reading halves. Used by one thread at a time; it may be
// released once the pipelines and consumers have been handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core_engine/src/engine/audio_format.h"
#include "core_engine/src/engine/bounded_queue.h"
#include "core_engine/src/engine/output_ring.h"
#include "core_engine/src/engine/pipeline.h"
#include "core_engine/src/metrics/metrics.h"

namespace norvane::engine {

// What feeds a stream. Recorded at creation only.
struct SourceKind {
  std::uint32_t discriminant = 0;
  std::uint32_t payload = 0;

  friend constexpr bool operator==(const SourceKind&, const SourceKind&) = default;
};

inline constexpr SourceKind kMicrophoneSource{0, 0};
inline constexpr SourceKind kSystemAudioSource{2, 0};

struct EngineError {
  enum class Kind {
    StreamNotRegistered,
    StreamExists,
    ProcessorExists,
    QueueFull,
    QueueDisconnected,
    RouteExists,
    RouteNotFound,
  };

  Kind kind;
  std::string name;    // the stream, or the output (Route*), or the processor (ProcessorExists)
  std::string stream;  // ProcessorExists only: the stream

  // The fixed English text, e.g. "stream 'mic' already exists".
  std::string message() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;
};

class AudioEngineController {
 public:
  // command_capacity below 1 becomes 1, ring_capacity below 2 becomes 2;
  // retire_capacity 0 makes every retired processor die on the capture thread.
  AudioEngineController(std::size_t command_capacity, std::size_t retire_capacity,
                        std::size_t ring_capacity);
  AudioEngineController(AudioEngineController&&) noexcept = default;
  AudioEngineController& operator=(AudioEngineController&&) noexcept = default;
  AudioEngineController(const AudioEngineController&) = delete;
  AudioEngineController& operator=(const AudioEngineController&) = delete;

  // processor_capacity and output_capacity are reserved in the pipeline.
  std::expected<RealTimePipeline, EngineError> create_stream(std::string name, SourceKind kind,
                                                             std::size_t processor_capacity,
                                                             std::size_t output_capacity);

  // Makes a ring, sends its writing half to the stream's pipeline and keeps
  // the reading half under `output` until take_output_consumer().
  std::expected<void, EngineError> route(std::string_view stream, std::string_view output);

  // The reading half routed to `output`, removed from the controller; nothing
  // when never routed or already taken.
  std::optional<OutputConsumer> take_output_consumer(std::string_view output);

 private:
  BoundedSender<RetiredProcessor> retire_sender_;
  BoundedReceiver<RetiredProcessor> retire_receiver_;
  std::unordered_map<std::string, BoundedSender<PipelineCommand>> streams_;
  std::unordered_map<std::string, std::shared_ptr<NodeMetrics>> stream_metrics_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::shared_ptr<NodeMetrics>>>
      processor_metrics_;
  std::unordered_map<std::string, SourceKind> kinds_;
  std::unordered_map<std::string, OutputConsumer> outputs_;
  std::size_t command_capacity_;
  std::size_t ring_capacity_;
};

}  // namespace norvane::engine
