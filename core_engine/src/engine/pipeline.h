// The real-time half of a stream: owned by a capture source and driven by its
// capture thread through process_callback(). Configuration arrives only as
// PipelineCommands over a bounded queue drained at the start of each callback;
// the callback takes no lock, never waits and allocates nothing in steady state.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core_engine/src/engine/audio_format.h"
#include "core_engine/src/engine/bounded_queue.h"
#include "core_engine/src/engine/output_ring.h"
#include "core_engine/src/metrics/metrics.h"
#include "core_engine/src/processor.h"

namespace norvane::engine {

// Processors removed from a pipeline leave the capture thread through this
// queue so that they are not destroyed there.
using RetiredProcessor = std::unique_ptr<AudioProcessor>;

struct AddProcessor {
  std::unique_ptr<AudioProcessor> processor;
  std::shared_ptr<NodeMetrics> metrics;
};
struct RemoveProcessor {
  std::string name;
};
struct AddOutput {
  std::string name;
  OutputProducer producer;
};
struct RemoveOutput {
  std::string name;
};

using PipelineCommand = std::variant<AddProcessor, RemoveProcessor, AddOutput, RemoveOutput>;

struct ProcessorSlot {
  std::string name;
  std::unique_ptr<AudioProcessor> processor;
  std::shared_ptr<NodeMetrics> metrics;
};

class RealTimePipeline {
 public:
  // Normally made by AudioEngineController::create_stream. The chain and the
  // outputs are reserved here so that the callback does not allocate.
  RealTimePipeline(BoundedReceiver<PipelineCommand> commands,
                   BoundedSender<RetiredProcessor> retire, std::shared_ptr<NodeMetrics> metrics,
                   AudioFormat format, std::size_t processor_capacity, std::size_t output_capacity);
  RealTimePipeline(RealTimePipeline&&) noexcept = default;
  RealTimePipeline& operator=(RealTimePipeline&&) noexcept = default;
  RealTimePipeline(const RealTimePipeline&) = delete;
  RealTimePipeline& operator=(const RealTimePipeline&) = delete;
  ~RealTimePipeline() = default;

  // One captured block of interleaved master-format samples, possibly empty.
  // Samples that do not fit in an output's ring are dropped and counted.
  void process_callback(std::span<const float> block);

  const AudioFormat& format() const { return format_; }

 private:
  void apply(PipelineCommand&& command);

  BoundedSender<RetiredProcessor> retire_;
  BoundedReceiver<PipelineCommand> commands_;
  std::vector<ProcessorSlot> chain_;
  AudioFormat format_;
  // Few outputs per stream: a flat list keeps insertion free of allocation.
  std::vector<std::pair<std::string, OutputProducer>> outputs_;
  std::shared_ptr<NodeMetrics> metrics_;
};

}  // namespace norvane::engine
