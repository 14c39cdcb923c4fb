#include "src/streamer/streamer.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core_engine/src/engine/engine.h"
#include "src/lib/capture_engine.h"
#include "src/streamer/active_stream.h"
#include "src/streamer/stream_mixer.h"

namespace norvane::host {

namespace {

using engine::AudioEngineController;
using engine::MicrophoneConfig;
using engine::MicrophoneSource;
using engine::OutputConsumer;
using engine::SystemAudioSource;

constexpr float kSingleGain = 1.0f;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Sources built and started, with the rings the mixing thread will read.
struct Wired {
  std::unique_ptr<ActiveStream, ActiveStreamDeleter> stream;
  std::vector<OutputConsumer> consumers;
  float gain = kSingleGain;
};

std::unique_ptr<ActiveStream, ActiveStreamDeleter> hold(MicrophoneSource microphone,
                                                        std::optional<SystemAudioSource> system) {
  return std::unique_ptr<ActiveStream, ActiveStreamDeleter>(new ActiveStream(
      std::move(microphone), std::move(system), std::make_shared<std::atomic<bool>>(false)));
}

std::expected<Wired, std::string> wire_with_system_audio(AudioEngineController& controller,
                                                         const StreamerBackends& backends) {
  auto mic_pipeline = controller.create_stream("mic", engine::kMicrophoneSource, kProcessorCapacity,
                                               kOutputCapacity);
  if (!mic_pipeline) return fail("mic stream: " + mic_pipeline.error().message());
  auto system_pipeline = controller.create_stream("system", engine::kSystemAudioSource,
                                                  kProcessorCapacity, kOutputCapacity);
  if (!system_pipeline) return fail("system stream: " + system_pipeline.error().message());
  if (auto routed = controller.route("mic", "live_mic"); !routed) {
    return fail("route mic: " + routed.error().message());
  }
  if (auto routed = controller.route("system", "live_sys"); !routed) {
    return fail("route sys: " + routed.error().message());
  }
  std::optional<OutputConsumer> mic_consumer = controller.take_output_consumer("live_mic");
  if (!mic_consumer) return fail("no mic consumer");
  std::optional<OutputConsumer> system_consumer = controller.take_output_consumer("live_sys");
  if (!system_consumer) return fail("no sys consumer");
  auto microphone = MicrophoneSource::create(
      std::move(*mic_pipeline), MicrophoneConfig{std::nullopt, true}, backends.audio_system());
  if (!microphone) return fail("mic source: " + microphone.error().message());
  auto system_audio = SystemAudioSource::create(std::move(*system_pipeline), std::nullopt,
                                                backends.capture_system());
  if (!system_audio) return fail("sys source: " + system_audio.error().message());
  if (auto started = microphone->start(); !started) {
    return fail("start mic: " + started.error().message());
  }
  if (auto started = system_audio->start(); !started) {
    return fail("start sys: " + started.error().message());
  }
  Wired wired{hold(std::move(*microphone), std::move(*system_audio)), {}, kMixGain};
  wired.consumers.push_back(std::move(*mic_consumer));
  wired.consumers.push_back(std::move(*system_consumer));
  return wired;
}

std::expected<Wired, std::string> wire_microphone_only(AudioEngineController& controller,
                                                       const StreamerBackends& backends) {
  auto mic_pipeline = controller.create_stream("mic", engine::kMicrophoneSource, kProcessorCapacity,
                                               kOutputCapacity);
  if (!mic_pipeline) return fail("mic stream: " + mic_pipeline.error().message());
  if (auto routed = controller.route("mic", "live"); !routed) {
    return fail("route: " + routed.error().message());
  }
  std::optional<OutputConsumer> consumer = controller.take_output_consumer("live");
  if (!consumer) return fail("no consumer");
  auto microphone = MicrophoneSource::create(
      std::move(*mic_pipeline), MicrophoneConfig{std::nullopt, true}, backends.audio_system());
  if (!microphone) return fail("mic source: " + microphone.error().message());
  if (auto started = microphone->start(); !started) {
    return fail("start mic: " + started.error().message());
  }
  Wired wired{hold(std::move(*microphone), std::nullopt), {}, kSingleGain};
  wired.consumers.push_back(std::move(*consumer));
  return wired;
}

}  // namespace

void to_json(nlohmann::json& json, const LiveStreamInfo& info) {
  json = nlohmann::json{{"sample_rate", info.sample_rate}, {"channels", info.channels}};
}

std::expected<LiveStreamInfo, std::string> start_live_stream(const webview::AppHandle& app,
                                                             StreamerState& state,
                                                             bool include_system_audio) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  auto& active = **guard;
  if (active != nullptr) return fail("Live stream already active");

  std::expected<Wired, std::string> wired;
  {
    // Released at the end of the block: the sources own their pipelines and
    // the consumers move to the mixing thread.
    AudioEngineController controller(kCommandCapacity, kRetireCapacity, kRingCapacity);
    wired = include_system_audio ? wire_with_system_audio(controller, state.backends())
                                 : wire_microphone_only(controller, state.backends());
  }
  if (!wired) return fail(wired.error());

  ActiveStream& stream = *wired->stream;
  try {
    stream.mixer =
        state.backends().spawn_thread([consumers = std::move(wired->consumers), stop = stream.stop,
                                       gain = wired->gain, app]() mutable {
          // Nothing may leave the thread: the stop command only waits for it.
          try {
            stream_mix_loop(std::move(consumers), std::move(stop), gain,
                            [&app](AudioChunkPayload payload) {
                              app.emit(std::string(kLiveAudioChunkEvent), nlohmann::json(payload));
                            });
          } catch (...) {
          }
        });
  } catch (const std::system_error& error) {
    // wired->stream stops and releases the sources on the way out.
    return fail("thread: " + error.code().message());
  } catch (const std::exception& error) {
    return fail(std::string("thread: ") + error.what());
  }
  active = std::move(wired->stream);
  return LiveStreamInfo{};
}

std::expected<void, std::string> stop_live_stream(StreamerState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  auto stream = std::move(**guard);
  if (stream == nullptr) return fail("No live stream active");
  stream->shut_down();
  stream.reset();
  return {};
}

void add_streamer_commands(webview::CommandTable& table) {
  table.add("start_live_stream", [](const webview::Invocation& call) -> webview::CommandResult {
    auto state = call.state<StreamerState>();
    if (!state) return std::unexpected(state.error());
    auto include_system_audio = call.arg<bool>("includeSystemAudio");
    if (!include_system_audio) return std::unexpected(include_system_audio.error());
    auto info = start_live_stream(call.app(), **state, *include_system_audio);
    if (!info) return std::unexpected(info.error());
    return webview::Json(*info);
  });
  table.add("stop_live_stream", [](const webview::Invocation& call) -> webview::CommandResult {
    auto state = call.state<StreamerState>();
    if (!state) return std::unexpected(state.error());
    if (auto stopped = stop_live_stream(**state); !stopped) return std::unexpected(stopped.error());
    return webview::Json(nullptr);
  });
}

}  // namespace norvane::host
