/*
 * Builds a capture in two stages. open makes the microphone pipeline, and the system-audio one
 * when asked for, routes each to its named ring and takes the rings' reading halves. start then
 * turns the pipelines into sources and starts them. The caller takes the consumers between the two
 * stages, and start works only on an rvalue, consuming the session. Each failure returns the
 * caller's step text followed by the engine's message, and whatever was already built is dropped
 * by the early return.
 */
#include "src/capture/capture_session.h"

#include <utility>

#include "src/capture/capture_engine.h"

namespace norvane::host {

namespace {

// An empty cause gives the step text alone, which is the form the consumer steps use.
std::unexpected<std::string> fail(std::string_view text, std::string_view cause = {}) {
  std::string message(text);
  message += cause;
  return std::unexpected(std::move(message));
}

}  // namespace

CaptureSession::CaptureSession(CaptureSteps steps, engine::RealTimePipeline microphone,
                               std::optional<engine::RealTimePipeline> system,
                               std::vector<engine::OutputConsumer> consumers)
    : steps_(steps),
      microphone_(std::move(microphone)),
      system_(std::move(system)),
      consumers_(std::move(consumers)) {}

std::expected<CaptureSession, std::string> CaptureSession::open(
    engine::AudioEngineController& controller, const CaptureSteps& steps,
    bool include_system_audio) {
  // Streams are made first, then routed, then their outputs' consumers are taken; an error at any
  // step stops there.
  auto microphone = controller.create_stream("mic", engine::kMicrophoneSource, kProcessorCapacity,
                                             kOutputCapacity);
  if (!microphone) return fail(steps.microphone_stream, microphone.error().message());
  std::optional<engine::RealTimePipeline> system;
  if (include_system_audio) {
    auto created = controller.create_stream("system", engine::kSystemAudioSource,
                                            kProcessorCapacity, kOutputCapacity);
    if (!created) return fail(steps.system_stream, created.error().message());
    system.emplace(std::move(*created));
  }
  if (auto routed = controller.route("mic", steps.microphone_output); !routed) {
    return fail(steps.route_microphone, routed.error().message());
  }
  if (system) {
    if (auto routed = controller.route("system", steps.system_output); !routed) {
      return fail(steps.route_system, routed.error().message());
    }
  }
  std::vector<engine::OutputConsumer> consumers;
  auto microphone_consumer = controller.take_output_consumer(steps.microphone_output);
  // take_output_consumer reports only absence, so this failure carries no engine message.
  if (!microphone_consumer) return fail(steps.microphone_consumer);
  consumers.push_back(std::move(*microphone_consumer));
  if (system) {
    auto system_consumer = controller.take_output_consumer(steps.system_output);
    if (!system_consumer) return fail(steps.system_consumer);
    consumers.push_back(std::move(*system_consumer));
  }
  // Consumers are stored microphone first, which is the order take_consumers hands them back.
  return CaptureSession(steps, std::move(*microphone), std::move(system), std::move(consumers));
}

std::vector<engine::OutputConsumer> CaptureSession::take_consumers() {
  // Leaves an empty vector behind, so a second call returns nothing.
  return std::exchange(consumers_, {});
}

std::expected<CaptureSources, std::string> CaptureSession::start(
    platform::audio::AudioSystem& audio, platform::capture::CaptureSystem& capture,
    std::chrono::milliseconds delivery_interval) && {
  // Stopping or pausing a microphone drops what the sound server still holds
  // for it, so it keeps short deliveries whatever the system audio does. What
  // it has handed over may wait as long as the system audio gathers: the mix
  // cannot run ahead of its slowest input anyway.
  engine::MicrophoneConfig config{std::nullopt, true, engine::kLiveDeliveryInterval};
  // Example: with system audio and a delivery_interval of 100 ms, wake_interval becomes 100 ms.
  // Without system audio, or with an interval at or below kLiveDeliveryInterval, the config keeps
  // what it was built with.
  if (system_ && delivery_interval > engine::kLiveDeliveryInterval) {
    config.wake_interval = delivery_interval;
  }
  // microphone_ and system_ are moved from here, so the session is spent whichever way start ends.
  auto microphone = engine::MicrophoneSource::create(std::move(microphone_), config, audio);
  if (!microphone) return fail(steps_.microphone_source, microphone.error().message());
  std::optional<engine::SystemAudioSource> system_audio;
  if (system_) {
    auto created = engine::SystemAudioSource::create(std::move(*system_), std::nullopt, capture,
                                                     delivery_interval);
    if (!created) return fail(steps_.system_source, created.error().message());
    system_audio.emplace(std::move(*created));
  }
  // Built only once both sources exist, so a creation failure returns before anything has started.
  CaptureSources sources{std::move(*microphone), std::move(system_audio)};
  // A failure releases the sources; a started microphone stops as it goes.
  if (auto started = sources.start(steps_.start); !started) return std::unexpected(started.error());
  return sources;
}

}  // namespace norvane::host
