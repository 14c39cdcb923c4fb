/*
 * Checks the controller that creates named streams, each handing back a RealTimePipeline, and
 * routes named outputs onto them. route builds an output ring and sends its producer to the
 * stream's pipeline over that stream's command queue. The controller keeps the consumer until
 * take_output_consumer hands it out once. The tests pin the order of checks in route, how full or
 * disconnected queues surface as EngineError, the clamping of queue and ring capacities, and that
 * pipelines and consumers keep working after the controller is gone.
 */
#include "core_engine/src/engine/engine.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace norvane::engine {
namespace {

std::vector<float> iota(std::size_t n, float from = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Collects every sample the consumer holds right now by concatenating the runs pop_available
// passes to the callback, which may be two when the ring has wrapped.
std::vector<float> drain(OutputConsumer& consumer) {
  std::vector<float> got;
  consumer.pop_available(
      [&](std::span<const float> run) { got.insert(got.end(), run.begin(), run.end()); });
  return got;
}

TEST(EngineError, Texts) {
  using K = EngineError::Kind;
  const struct {
    EngineError error;
    const char* text;
  } cases[] = {
      {{K::StreamNotRegistered, "mic", ""}, "stream 'mic' is not registered"},
      {{K::StreamExists, "mic", ""}, "stream 'mic' already exists"},
      {{K::ProcessorExists, "gain", "mic"}, "processor 'gain' already exists for stream 'mic'"},
      {{K::QueueFull, "system", ""}, "command queue for stream 'system' is full"},
      {{K::QueueDisconnected, "system", ""}, "command queue for stream 'system' is disconnected"},
      {{K::RouteExists, "aac_mic", ""}, "route for output 'aac_mic' already exists"},
      {{K::RouteNotFound, "aac_sys", ""}, "route for output 'aac_sys' not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(AudioEngineController, CreatingAStreamTwiceFailsAndKeepsTheFirst) {
  AudioEngineController engine(32, 32, 64);
  auto first = engine.create_stream("mic", kMicrophoneSource, 8, 4);
  ASSERT_TRUE(first);
  // The stream's format is kMasterFormat whichever source was asked for.
  EXPECT_EQ(first->format(), kMasterFormat);
  auto second = engine.create_stream("mic", kSystemAudioSource, 8, 4);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), (EngineError{EngineError::Kind::StreamExists, "mic", ""}));

  // The first stream is untouched: it can still be routed and carries audio.
  ASSERT_TRUE(engine.route("mic", "aac_mic"));
  auto consumer = engine.take_output_consumer("aac_mic");
  ASSERT_TRUE(consumer);
  // The route command is applied inside this callback before the block is written, so all six
  // samples reach the consumer.
  first->process_callback(iota(6));
  EXPECT_EQ(drain(*consumer), iota(6));
}

TEST(AudioEngineController, RouteRules) {
  using K = EngineError::Kind;
  struct Step {
    enum Op { Create, Route, Take } op;
    const char* a;
    const char* b;
    std::optional<K> error;  // route/create: expected error; take: error means "nothing"
  };
  // The steps run in order against one controller, so each sees the state the earlier ones left. A
  // RouteExists error names the output and the other errors name the stream, as checked below.
  const Step steps[] = {
      {Step::Create, "mic", "", {}},
      {Step::Create, "system", "", {}},
      {Step::Route, "mic", "aac_mic", {}},
      {Step::Route, "mic", "aac_mic", K::RouteExists},     // consumer not yet taken
      {Step::Route, "system", "aac_mic", K::RouteExists},  // whichever stream is named
      {Step::Route, "nope", "aac_mic", K::RouteExists},    // the output is checked first
      {Step::Route, "nope", "fresh", K::StreamNotRegistered},
      {Step::Take, "fresh", "", K::RouteNotFound},  // never routed
      {Step::Take, "aac_mic", "", {}},
      {Step::Take, "aac_mic", "", K::RouteNotFound},  // already taken
      {Step::Route, "system", "aac_mic", {}},         // free again once taken
      {Step::Create, "mic", "", K::StreamExists},
  };
  AudioEngineController engine(32, 32, 64);
  std::vector<RealTimePipeline> pipelines;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.op << " " << s.a << " " << s.b);
    if (s.op == Step::Create) {
      auto made = engine.create_stream(s.a, kMicrophoneSource, 8, 4);
      ASSERT_EQ(made.has_value(), !s.error.has_value());
      if (made) {
        pipelines.push_back(std::move(*made));
      } else {
        EXPECT_EQ(made.error().kind, *s.error);
      }
    } else if (s.op == Step::Route) {
      auto routed = engine.route(s.a, s.b);
      ASSERT_EQ(routed.has_value(), !s.error.has_value());
      if (!routed) {
        EXPECT_EQ(routed.error().kind, *s.error);
        EXPECT_EQ(routed.error().name, *s.error == K::RouteExists ? s.b : s.a);
      }
    } else {
      // For Take, an expected error only means no consumer comes back; its kind is not checked.
      EXPECT_EQ(engine.take_output_consumer(s.a).has_value(), !s.error.has_value());
    }
  }
}

TEST(AudioEngineController, ReroutingATakenOutputOnTheSameStreamReplacesItsProducer) {
  AudioEngineController engine(32, 32, 64);
  auto mic = engine.create_stream("mic", kMicrophoneSource, 8, 4);
  ASSERT_TRUE(mic);
  ASSERT_TRUE(engine.route("mic", "out"));
  auto first = engine.take_output_consumer("out");
  // The same stream and output can be routed again once the first consumer has been taken, and
  // this replaces that output's producer inside the pipeline.
  ASSERT_TRUE(engine.route("mic", "out"));
  auto second = engine.take_output_consumer("out");
  ASSERT_TRUE(first && second);

  mic->process_callback(iota(4));
  EXPECT_TRUE(drain(*first).empty());  // its producer was released
  EXPECT_EQ(drain(*second), iota(4));
}

TEST(AudioEngineController, FullCommandQueueFailsTheRoute) {
  // With a command queue capacity of 1, the first route's command waits until a callback drains
  // it, so a second route before any callback fails.
  AudioEngineController engine(1, 32, 64);
  auto mic = engine.create_stream("mic", kMicrophoneSource, 8, 4);
  ASSERT_TRUE(mic);
  ASSERT_TRUE(engine.route("mic", "a"));
  auto full = engine.route("mic", "b");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "command queue for stream 'mic' is full");
  EXPECT_FALSE(engine.take_output_consumer("b"));  // nothing kept for the failed route

  mic->process_callback({});  // drains the queue
  EXPECT_TRUE(engine.route("mic", "b"));
}

TEST(AudioEngineController, CommandQueueCapacityZeroIsRaisedToOne) {
  // A first argument of 0 still admits one route, so the command queue behaves as if it held one
  // command.
  AudioEngineController engine(0, 0, 64);
  auto mic = engine.create_stream("mic", kMicrophoneSource, 8, 4);
  ASSERT_TRUE(mic);
  EXPECT_TRUE(engine.route("mic", "a"));
  EXPECT_EQ(engine.route("mic", "b").error().kind, EngineError::Kind::QueueFull);
}

TEST(AudioEngineController, RouteToAReleasedPipelineIsDisconnected) {
  AudioEngineController engine(32, 32, 64);
  {
    auto mic = engine.create_stream("mic", kMicrophoneSource, 8, 4);
    ASSERT_TRUE(mic);
  }
  // Leaving the scope destroyed the pipeline and with it the receiving end of the command queue.
  // The name stays registered, so the error is Disconnected rather than StreamNotRegistered.
  auto routed = engine.route("mic", "aac_mic");
  ASSERT_FALSE(routed);
  EXPECT_EQ(routed.error().message(), "command queue for stream 'mic' is disconnected");
  EXPECT_FALSE(engine.take_output_consumer("aac_mic"));
}

TEST(AudioEngineController, RingCapacityBelowTwoBecomesTwo) {
  // Rings asked for 0, 1 or 2 samples all hold 2, so of a five-sample block only the first two
  // arrive.
  for (const std::size_t asked : {0u, 1u, 2u}) {
    AudioEngineController engine(32, 32, asked);
    auto mic = engine.create_stream("mic", kMicrophoneSource, 8, 4);
    ASSERT_TRUE(mic && engine.route("mic", "out"));
    auto consumer = engine.take_output_consumer("out");
    mic->process_callback(iota(5));
    EXPECT_EQ(drain(*consumer), iota(2));
  }
}

TEST(AudioEngineController, PipelinesKeepServingTheirOutputsAfterTheControllerIsGone) {
  std::optional<RealTimePipeline> mic;
  std::optional<OutputConsumer> consumer;
  {
    AudioEngineController engine(32, 32, 64);
    auto made = engine.create_stream("mic", kMicrophoneSource, 8, 4);
    ASSERT_TRUE(made);
    mic.emplace(std::move(*made));
    ASSERT_TRUE(engine.route("mic", "out"));
    consumer = engine.take_output_consumer("out");
  }
  // The controller is destroyed by now, yet the pipeline still applies the queued route and feeds
  // the consumer.
  mic->process_callback(iota(8));
  EXPECT_EQ(drain(*consumer), iota(8));
}

}  // namespace
}  // namespace norvane::engine
