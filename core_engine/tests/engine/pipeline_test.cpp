/*
 * Drives RealTimePipeline through its command queue and process_callback. Fixture owns the sending
 * end of the commands, the receiving end of the retire queue and a shared NodeMetrics, and builds
 * the pipeline from the other ends. Commands sent before a callback are applied at its start. The
 * block then runs through the processor chain and is copied into every output ring. Probe writes
 * each block size it sees and its own destruction into a shared log, which shows chain order and
 * where a removed processor is released.
 */
#include "core_engine/src/engine/pipeline.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace norvane::engine {
namespace {

std::vector<float> iota(std::size_t n, float from = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<float> drain(OutputConsumer& consumer) {
  std::vector<float> got;
  consumer.pop_available(
      [&](std::span<const float> run) { got.insert(got.end(), run.begin(), run.end()); });
  return got;
}

// Records what it saw and where it was destroyed.
class Probe final : public AudioProcessor {
 public:
  Probe(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  ~Probe() override { log_->push_back("destroyed " + name_); }
  std::string_view name() const override { return name_; }
  void process(std::span<const float> block) override {
    log_->push_back(name_ + " " + std::to_string(block.size()));
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// The command queue holds 16 commands; the retire queue capacity is the parameter, so 0 makes
// every retirement refused.
struct Fixture {
  explicit Fixture(std::size_t retire_capacity = 8) {
    auto [tx, rx] = create_bounded_queue<PipelineCommand>(16);
    auto [rtx, rrx] = create_bounded_queue<RetiredProcessor>(retire_capacity);
    commands = std::move(tx);
    retired = std::move(rrx);
    pipeline.emplace(std::move(rx), std::move(rtx), metrics, kMasterFormat, 4, 4);
  }
  // Fails the current test if the command queue refuses, rather than silently losing a command.
  void send(PipelineCommand command) { ASSERT_TRUE(commands.try_send(std::move(command))); }
  OutputConsumer add_output(const std::string& name, std::size_t capacity) {
    auto [producer, consumer] = create_output_ring(capacity);
    send(AddOutput{name, std::move(producer)});
    // The producer goes to the pipeline; the caller keeps the consumer to read what that output
    // receives.
    return std::move(consumer);
  }
  void add_processor(const std::string& name, std::shared_ptr<NodeMetrics> m = nullptr) {
    send(AddProcessor{std::make_unique<Probe>(name, &log), std::move(m)});
  }

  std::vector<std::string> log;
  std::shared_ptr<NodeMetrics> metrics = std::make_shared<NodeMetrics>();
  BoundedSender<PipelineCommand> commands;
  BoundedReceiver<RetiredProcessor> retired;
  std::optional<RealTimePipeline> pipeline;
};

TEST(RealTimePipeline, BlocksLargerThanTheRoomLeftAreCutAndCounted) {
  struct Case {
    std::size_t ring;
    std::size_t block;
    std::uint32_t dropped;
  };
  // Drops equal block size minus room: 4096 - 1000 = 3096. A ring of 959 loses 1 sample of a
  // 960-sample block; a ring of 960 loses none.
  const Case cases[] = {{1000, 4096, 3096}, {65536, 960, 0}, {960, 960, 0}, {959, 960, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ring << " " << c.block);
    Fixture f;
    auto out = f.add_output("out", c.ring);
    const auto block = iota(c.block);
    f.pipeline->process_callback(block);
    const auto written = std::min(c.ring, c.block);
    EXPECT_EQ(drain(out), iota(written));
    EXPECT_EQ(f.metrics->dropped_samples.load(), c.dropped);
    EXPECT_EQ(f.metrics->last_block_size.load(), c.block);
  }
}

TEST(RealTimePipeline, DropsAreCountedPerOutputAndAccumulate) {
  Fixture f;
  auto small = f.add_output("small", 10);
  auto large = f.add_output("large", 100);
  f.pipeline->process_callback(iota(8));
  f.pipeline->process_callback(iota(8));  // small: 2 fit, 6 dropped
  f.pipeline->process_callback(iota(8));  // small: full, 8 dropped
  EXPECT_EQ(f.metrics->dropped_samples.load(), 14u);
  EXPECT_EQ(drain(large).size(), 24u);
  EXPECT_EQ(drain(small).size(), 10u);
}

TEST(RealTimePipeline, EmptyBlockOrNoOutputsStillUpdateTheMetrics) {
  for (const std::size_t size : {0u, 480u}) {
    Fixture f;
    // Preset to a value no callback writes, so the update to the block size, even to 0, is
    // visible.
    f.metrics->last_block_size = 77;
    f.pipeline->process_callback(iota(size));
    EXPECT_EQ(f.metrics->last_block_size.load(), size);
    EXPECT_EQ(f.metrics->dropped_samples.load(), 0u);
    std::uint64_t recorded = 0;
    for (const auto& w : f.metrics->latency.windows) recorded += w.count.load();
    // Each callback records exactly one latency sample in the node's histogram, and its last value
    // matches last_callback_us.
    EXPECT_EQ(recorded, 1u);
    EXPECT_EQ(f.metrics->latency.last.load(), f.metrics->last_callback_us.load());
  }
}

TEST(RealTimePipeline, ProcessorsRunInChainOrderBeforeTheOutputs) {
  Fixture f;
  auto pm = std::make_shared<NodeMetrics>();
  // Only a gets its own metrics, and that histogram receives one latency sample for the block.
  f.add_processor("a", pm);
  f.add_processor("b");
  auto out = f.add_output("out", 64);
  f.pipeline->process_callback(iota(6));
  EXPECT_EQ(f.log, (std::vector<std::string>{"a 6", "b 6"}));
  EXPECT_EQ(drain(out), iota(6));  // processors do not change what outputs get
  std::uint64_t recorded = 0;
  for (const auto& w : pm->latency.windows) recorded += w.count.load();
  EXPECT_EQ(recorded, 1u);
}

TEST(RealTimePipeline, RemovingAProcessorMovesTheLastIntoItsPlaceAndRetiresIt) {
  Fixture f;
  for (const char* name : {"a", "b", "c", "d"}) f.add_processor(name);
  // Removal moves the last processor, d, into b's slot, so the chain becomes a, d, c; an unknown
  // name is ignored.
  f.send(RemoveProcessor{"b"});
  f.send(RemoveProcessor{"missing"});
  f.pipeline->process_callback(iota(1));
  EXPECT_EQ(f.log, (std::vector<std::string>{"a 1", "d 1", "c 1"}));

  // The removed processor is handed back over the retire queue instead of being destroyed in the
  // callback.
  auto retired = f.retired.try_receive();
  ASSERT_TRUE(retired);
  EXPECT_EQ((*retired)->name(), "b");
  EXPECT_FALSE(f.retired.try_receive());
}

TEST(RealTimePipeline, ARetirementTheQueueRefusesIsReleasedInPlace) {
  Fixture f(/*retire_capacity=*/0);
  f.add_processor("a");
  f.pipeline->process_callback({});
  f.send(RemoveProcessor{"a"});
  // The retire queue has no room, so the pipeline destroys a itself during this callback. a does
  // not run on this empty block because it was already removed.
  f.pipeline->process_callback({});
  EXPECT_EQ(f.log, (std::vector<std::string>{"a 0", "destroyed a"}));
}

TEST(RealTimePipeline, OutputCommands) {
  Fixture f;
  auto first = f.add_output("x", 64);
  auto other = f.add_output("y", 64);
  f.pipeline->process_callback(iota(2));
  // A second AddOutput with an existing name replaces that output's producer: first keeps the two
  // samples it already got and receives nothing more.
  auto replacement = f.add_output("x", 64);  // replaces the producer of "x"
  f.send(RemoveOutput{"y"});
  f.send(RemoveOutput{"absent"});
  f.pipeline->process_callback(iota(3, 10.0f));
  EXPECT_EQ(drain(first), iota(2));
  EXPECT_EQ(drain(other), iota(2));
  EXPECT_EQ(drain(replacement), iota(3, 10.0f));
  EXPECT_EQ(f.metrics->dropped_samples.load(), 0u);
}

TEST(RealTimePipeline, DisconnectedCommandQueueReadsAsEmpty) {
  Fixture f;
  auto out = f.add_output("out", 64);
  { auto gone = std::move(f.commands); }
  f.pipeline->process_callback(iota(4));
  f.pipeline->process_callback(iota(4));
  EXPECT_EQ(drain(out).size(), 8u);
}

}  // namespace
}  // namespace norvane::engine
