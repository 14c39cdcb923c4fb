/*
 * Runs the capture-thread side of a stream. Each callback first applies every queued command, then
 * passes the block to each processor in chain order, then pushes the same block into every output
 * ring, and finally records block size and callback time. Only apply() changes the chain and
 * outputs, so they change only between blocks.
 */
#include "core_engine/src/engine/pipeline.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace norvane::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Clamps a count to the uint32 range; for example, 5'000'000'000 gives 4294967295 where size_t is
// 64-bit.
std::uint32_t saturate_u32(std::size_t n) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n > kMax ? kMax : n);
}

// Merges the lambdas below into one visitor; as an aggregate it needs no deduction guide in C++20.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

RealTimePipeline::RealTimePipeline(BoundedReceiver<PipelineCommand> commands,
                                   BoundedSender<RetiredProcessor> retire,
                                   std::shared_ptr<NodeMetrics> metrics, AudioFormat format,
                                   std::size_t processor_capacity, std::size_t output_capacity)
    : retire_(std::move(retire)),
      commands_(std::move(commands)),
      format_(format),
      metrics_(std::move(metrics)) {
  // Growth beyond these capacities would make the callback's push_back or emplace_back allocate.
  chain_.reserve(processor_capacity);
  outputs_.reserve(output_capacity);
}

void RealTimePipeline::apply(PipelineCommand&& command) {
  std::visit(Overloaded{
                 [this](AddProcessor& add) {
                   // The name is copied before the processor is moved into the slot. Duplicate
                   // names are not rejected, so a later RemoveProcessor removes only the first
                   // match.
                   std::string name(add.processor->name());
                   chain_.push_back(ProcessorSlot{std::move(name), std::move(add.processor),
                                                  std::move(add.metrics)});
                 },
                 [this](RemoveProcessor& remove) {
                   auto it =
                       std::find_if(chain_.begin(), chain_.end(),
                                    [&](const ProcessorSlot& s) { return s.name == remove.name; });
                   if (it == chain_.end()) return;
                   // Order is not kept: the last slot takes the removed one's place.
                   ProcessorSlot removed = std::move(*it);
                   // Skipped when the removed slot was the last one, which would otherwise be a
                   // self-move.
                   if (it != chain_.end() - 1) *it = std::move(chain_.back());
                   chain_.pop_back();
                   // A refused hand-over leaves the processor to die here, with the slot.
                   (void)retire_.try_send(std::move(removed.processor));
                 },
                 [this](AddOutput& add) {
                   auto it = std::find_if(outputs_.begin(), outputs_.end(),
                                          [&](const auto& o) { return o.first == add.name; });
                   // An existing name has its producer replaced in place, and the old producer is
                   // destroyed on this thread.
                   if (it != outputs_.end()) {
                     it->second = std::move(add.producer);
                   } else {
                     outputs_.emplace_back(std::move(add.name), std::move(add.producer));
                   }
                 },
                 [this](RemoveOutput& remove) {
                   auto it = std::find_if(outputs_.begin(), outputs_.end(),
                                          [&](const auto& o) { return o.first == remove.name; });
                   if (it != outputs_.end()) outputs_.erase(it);
                 },
             },
             command);
}

void RealTimePipeline::process_callback(std::span<const float> block) {
  const auto started = Clock::now();

  // Every queued command is applied before any sample is touched, so a change takes effect from
  // this block on.
  for (;;) {
    auto command = commands_.try_receive();
    if (!command) break;  // empty, or the controller is gone
    apply(std::move(*command));
  }

  for (ProcessorSlot& slot : chain_) {
    const auto t0 = Clock::now();
    // Each processor gets the same read-only block.
    slot.processor->process(block);
    const std::uint32_t us = duration_to_u32_us(Clock::now() - t0);
    // Slots added without metrics are processed but not timed.
    if (slot.metrics) {
      slot.metrics->last_callback_us.store(us, std::memory_order_relaxed);
      slot.metrics->latency.record(us);
    }
  }

  for (auto& [name, producer] : outputs_) {
    const std::size_t written = producer.push(block);
    // A short push counts the rest as dropped; for example, 512 samples with 300 written adds 212.
    // metrics_ is dereferenced unconditionally, so it must never be null.
    if (written < block.size()) {
      metrics_->dropped_samples.fetch_add(saturate_u32(block.size() - written),
                                          std::memory_order_relaxed);
    }
  }

  metrics_->last_block_size.store(saturate_u32(block.size()), std::memory_order_relaxed);
  // Timing starts before the command drain, so stream time includes applying commands and pushing
  // outputs.
  const std::uint32_t us = duration_to_u32_us(Clock::now() - started);
  metrics_->last_callback_us.store(us, std::memory_order_relaxed);
  metrics_->latency.record(us);
}

}  // namespace norvane::engine
