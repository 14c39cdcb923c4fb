/*
 * Builds the engine's error texts and the controller's bookkeeping for streams and routes.
 * create_stream() registers a command queue, shared metrics and a source kind under a stream name,
 * then returns a pipeline holding the queue's receiving end. route() sends a new ring's writing
 * half down that queue and parks the reading half under the output name until
 * take_output_consumer() removes it. Every pipeline gets a copy of the controller's single retire
 * sender.
 */
#include "core_engine/src/engine/engine.h"

#include <algorithm>
#include <utility>

namespace norvane::engine {

std::string EngineError::message() const {
  switch (kind) {
    case Kind::StreamNotRegistered:
      return "stream '" + name + "' is not registered";
    case Kind::StreamExists:
      return "stream '" + name + "' already exists";
    case Kind::ProcessorExists:
      return "processor '" + name + "' already exists for stream '" + stream + "'";
    case Kind::QueueFull:
      return "command queue for stream '" + name + "' is full";
    case Kind::QueueDisconnected:
      return "command queue for stream '" + name + "' is disconnected";
    case Kind::RouteExists:
      return "route for output '" + name + "' already exists";
    case Kind::RouteNotFound:
      return "route for output '" + name + "' not found";
  }
  // This is reached only for a kind value outside the listed enumerators, and yields an empty
  // text.
  return {};
}

// Command and ring capacities are clamped, but retire_capacity goes to the queue unchanged, where
// 0 accepts nothing.
AudioEngineController::AudioEngineController(std::size_t command_capacity,
                                             std::size_t retire_capacity, std::size_t ring_capacity)
    : command_capacity_(std::max<std::size_t>(command_capacity, 1)),
      ring_capacity_(std::max<std::size_t>(ring_capacity, 2)) {
  auto [sender, receiver] = create_bounded_queue<RetiredProcessor>(retire_capacity);
  retire_sender_ = std::move(sender);
  retire_receiver_ = std::move(receiver);
}

std::expected<RealTimePipeline, EngineError> AudioEngineController::create_stream(
    std::string name, SourceKind kind, std::size_t processor_capacity,
    std::size_t output_capacity) {
  // A duplicate name fails before any queue is built, so the existing stream's entries stay
  // untouched.
  if (streams_.contains(name)) {
    return std::unexpected(EngineError{EngineError::Kind::StreamExists, std::move(name), {}});
  }
  auto [commands, command_receiver] = create_bounded_queue<PipelineCommand>(command_capacity_);
  auto metrics = std::make_shared<NodeMetrics>();
  // name is copied into the first three maps and moved only into the last, so all four maps share
  // the same key.
  streams_.emplace(name, std::move(commands));
  stream_metrics_.emplace(name, metrics);
  processor_metrics_.emplace(name, std::unordered_map<std::string, std::shared_ptr<NodeMetrics>>{});
  kinds_.emplace(std::move(name), kind);
  // The pipeline takes the command receiver, a copy of the retire sender and the metrics also held
  // in stream_metrics_; it always starts in kMasterFormat.
  return RealTimePipeline(std::move(command_receiver), retire_sender_, std::move(metrics),
                          kMasterFormat, processor_capacity, output_capacity);
}

std::expected<void, EngineError> AudioEngineController::route(std::string_view stream,
                                                              std::string_view output) {
  std::string output_name(output);
  // Output names are checked first, so a taken name fails even when the stream is unknown.
  if (outputs_.contains(output_name)) {
    return std::unexpected(EngineError{EngineError::Kind::RouteExists, std::move(output_name), {}});
  }
  auto found = streams_.find(std::string(stream));
  if (found == streams_.end()) {
    return std::unexpected(
        EngineError{EngineError::Kind::StreamNotRegistered, std::string(stream), {}});
  }
  auto [producer, consumer] = create_output_ring(ring_capacity_);
  auto sent = found->second.try_send(AddOutput{output_name, std::move(producer)});
  // On a failed send the producer comes back inside the error and is dropped along with the new
  // consumer, so no output entry is recorded.
  if (!sent) {
    const auto kind = sent.error().reason == SendFailure::Full
                          ? EngineError::Kind::QueueFull
                          : EngineError::Kind::QueueDisconnected;
    return std::unexpected(EngineError{kind, std::string(stream), {}});
  }
  // The consumer is stored only after the pipeline's queue has accepted the producer.
  outputs_.emplace(std::move(output_name), std::move(consumer));
  return {};
}

std::optional<OutputConsumer> AudioEngineController::take_output_consumer(std::string_view output) {
  auto found = outputs_.find(std::string(output));
  if (found == outputs_.end()) return std::nullopt;
  // Because the entry is moved out and erased, a second call for the same output returns nothing.
  std::optional<OutputConsumer> consumer(std::move(found->second));
  outputs_.erase(found);
  return consumer;
}

}  // namespace norvane::engine
