// A pipeline whose only processor records every block it receives (empty ones
// included) into storage allocated up front, so that it can run inside
// allocation-counting tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core_engine/src/engine/audio_format.h"
#include "core_engine/src/engine/bounded_queue.h"
#include "core_engine/src/engine/pipeline.h"
#include "core_engine/src/metrics/metrics.h"
#include "core_engine/src/processor.h"

namespace norvane::engine::testing {

class BlockProbe final : public AudioProcessor {
 public:
  explicit BlockProbe(std::size_t sample_capacity, std::size_t block_capacity = 4096) {
    samples_.reserve(sample_capacity);
    block_sizes_.reserve(block_capacity);
  }

  std::string_view name() const override { return "probe"; }

  void process(std::span<const float> block) override {
    if (block_sizes_.size() < block_sizes_.capacity()) block_sizes_.push_back(block.size());
    const std::size_t room = samples_.capacity() - samples_.size();
    samples_.insert(samples_.end(), block.begin(),
                    block.begin() + static_cast<std::ptrdiff_t>(std::min(room, block.size())));
    if (on_block) on_block();
  }

  const std::vector<float>& samples() const { return samples_; }
  const std::vector<std::size_t>& block_sizes() const { return block_sizes_; }
  void clear() {
    samples_.clear();
    block_sizes_.clear();
  }

  std::function<void()> on_block;  // runs inside the pipeline's callback

 private:
  std::vector<float> samples_;
  std::vector<std::size_t> block_sizes_;
};

struct ProbedPipeline {
  BoundedSender<PipelineCommand> commands;
  BoundedReceiver<RetiredProcessor> retired;
  std::shared_ptr<NodeMetrics> metrics;
  BlockProbe* probe = nullptr;  // owned by the pipeline once the first block ran
  std::optional<RealTimePipeline> pipeline;

  RealTimePipeline take() { return std::move(*pipeline); }
};

// The probe is installed by the pipeline's first callback.
inline ProbedPipeline make_probed_pipeline(std::size_t sample_capacity = 1 << 20) {
  auto [command_tx, command_rx] = create_bounded_queue<PipelineCommand>(8);
  auto [retire_tx, retire_rx] = create_bounded_queue<RetiredProcessor>(8);
  ProbedPipeline probed{std::move(command_tx), std::move(retire_rx),
                        std::make_shared<NodeMetrics>(), nullptr, std::nullopt};
  probed.pipeline.emplace(std::move(command_rx), std::move(retire_tx), probed.metrics,
                          kMasterFormat, 8, 4);
  auto probe = std::make_unique<BlockProbe>(sample_capacity);
  probed.probe = probe.get();
  (void)probed.commands.try_send(AddProcessor{std::move(probe), std::make_shared<NodeMetrics>()});
  return probed;
}

}  // namespace norvane::engine::testing
