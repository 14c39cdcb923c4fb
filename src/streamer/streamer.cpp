/*
 * Starts and stops the live stream behind the two bridge commands. start_live_stream takes the
 * state lock, refuses if a stream is already held, and opens a capture session on an engine
 * controller that lives only for the wiring. It then starts the session's sources, wraps them in
 * an ActiveStream, and spawns the mixing thread, which reads the session's consumers and emits
 * each chunk through the app handle. The stream enters the state only once that thread runs.
 * stop_live_stream moves the stream out under the lock and shuts it down. add_streamer_commands
 * adapts both functions to invocations, reading the managed state and the system-audio argument
 * first.
 */
#include "src/streamer/streamer.h"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core_engine/src/engine/engine.h"
#include "src/capture/capture_engine.h"
#include "src/capture/capture_session.h"
#include "src/lib/bridge_contract.h"
#include "src/streamer/active_stream.h"
#include "src/streamer/stream_mixer.h"

namespace norvane::host {

namespace {

using engine::AudioEngineController;
using engine::OutputConsumer;

// Gain for a single microphone input; when system audio joins, the two inputs mix at kMixGain
// instead.
constexpr float kSingleGain = 1.0f;

// Wraps an error text so it converts into whichever std::expected the caller returns.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The live stream's words for each step of the source wiring.
constexpr CaptureSteps kWithSystemAudio{
    .microphone_output = "live_mic",
    .system_output = "live_sys",
    .microphone_stream = "mic stream: ",
    .system_stream = "system stream: ",
    .route_microphone = "route mic: ",
    .route_system = "route sys: ",
    .microphone_consumer = "no mic consumer",
    .system_consumer = "no sys consumer",
    .microphone_source = "mic source: ",
    .system_source = "sys source: ",
    .start = {"start mic: ", "start sys: "},
};
// Reuses the full table for the microphone-only case, but names the lone output "live" and drops
// the source name from the route and consumer messages.
constexpr CaptureSteps kMicrophoneOnly = [] {
  CaptureSteps steps = kWithSystemAudio;
  steps.microphone_output = "live";
  steps.route_microphone = "route: ";
  steps.microphone_consumer = "no consumer";
  return steps;
}();

// Sources built and started, with the rings the mixing thread will read.
struct Wired {
  // Owns the started sources from here on: if any later step returns early, the deleter runs
  // ActiveStream's destructor, which stops them.
  std::unique_ptr<ActiveStream, ActiveStreamDeleter> stream;
  std::vector<OutputConsumer> consumers;
  float gain = kSingleGain;
};

// Opens the session, takes its consumers, then starts its sources; either failure returns that
// step's text unchanged.
std::expected<Wired, std::string> wire(AudioEngineController& controller,
                                       const StreamerBackends& backends,
                                       bool include_system_audio) {
  auto session = CaptureSession::open(
      controller, include_system_audio ? kWithSystemAudio : kMicrophoneOnly, include_system_audio);
  if (!session) return fail(session.error());
  // Taken before start, because start consumes the session as an rvalue.
  std::vector<OutputConsumer> consumers = session->take_consumers();
  auto sources = std::move(*session).start(backends.audio_system(), backends.capture_system(),
                                           engine::kLiveDeliveryInterval);
  if (!sources) return fail(sources.error());
  // The stop flag is shared: ActiveStream sets it and the mixing thread polls it between rounds.
  return Wired{std::unique_ptr<ActiveStream, ActiveStreamDeleter>(new ActiveStream(
                   std::move(*sources), std::make_shared<std::atomic<bool>>(false))),
               std::move(consumers), include_system_audio ? kMixGain : kSingleGain};
}

}  // namespace

void to_json(nlohmann::json& json, const LiveStreamInfo& info) {
  json =
      nlohmann::json{{bridge::kSampleRate, info.sample_rate}, {bridge::kChannels, info.channels}};
}

std::expected<LiveStreamInfo, std::string> start_live_stream(const webview::AppHandle& app,
                                                             StreamerState& state,
                                                             bool include_system_audio) {
  // Fails once the lock is poisoned, and stays failed.
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  auto& active = **guard;
  // At most one stream: a second start is refused and leaves the running one untouched.
  if (active != nullptr) return fail("Live stream already active");

  std::expected<Wired, std::string> wired;
  {
    // Released at the end of the block: the sources own their pipelines and
    // the consumers move to the mixing thread.
    AudioEngineController controller(kCommandCapacity, kRetireCapacity, kRingCapacity);
    wired = wire(controller, state.backends(), include_system_audio);
  }
  if (!wired) return fail(wired.error());

  ActiveStream& stream = *wired->stream;
  try {
    // The lambda holds its own copy of app, and the emitter refers to that copy, which lives as
    // long as the thread body; the consumers move into the thread.
    stream.mixer =
        state.backends().spawn_thread([consumers = std::move(wired->consumers), stop = stream.stop,
                                       gain = wired->gain, app]() mutable {
          // Nothing may leave the thread: the stop command only waits for it.
          try {
            // real_time on: gaps longer than the usual lag go out as silence, so the stream keeps
            // pace with wall time.
            stream_mix_loop(
                std::move(consumers), std::move(stop), gain,
                [&app](AudioChunkPayload payload) {
                  app.emit(std::string(kLiveAudioChunkEvent), nlohmann::json(payload));
                },
                /*real_time=*/true);
          } catch (...) {
          }
        });
  } catch (const std::system_error& error) {
    // wired->stream stops and releases the sources on the way out.
    return fail("thread: " + error.code().message());
  } catch (const std::exception& error) {
    return fail(std::string("thread: ") + error.what());
  }
  // Published only after the thread exists, so a failed spawn never leaves a half-started stream
  // in the state.
  active = std::move(wired->stream);
  return LiveStreamInfo{};
}

std::expected<void, std::string> stop_live_stream(StreamerState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  // Moving out empties the state. The guard stays held through shut_down and the join, so a
  // concurrent start waits until the old thread has ended.
  auto stream = std::move(**guard);
  if (stream == nullptr) return fail("No live stream active");
  stream->shut_down();
  // The destructor calls shut_down again; that second call does nothing, because the sources are
  // already marked stopped and the thread is no longer joinable.
  stream.reset();
  return {};
}

void add_streamer_commands(webview::CommandTable& table) {
  table.add(std::string(bridge::kStartLiveStream),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<StreamerState>();
              if (!state) return std::unexpected(state.error());
              // A missing or mistyped flag comes back as the framework's argument error.
              auto include_system_audio = call.arg<bool>(bridge::kIncludeSystemAudio);
              if (!include_system_audio) return std::unexpected(include_system_audio.error());
              auto info = start_live_stream(call.app(), **state, *include_system_audio);
              if (!info) return std::unexpected(info.error());
              // Answers {sample_rate: 16000, channels: 1} under the bridge's keys.
              return webview::Json(*info);
            });
  table.add(std::string(bridge::kStopLiveStream),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<StreamerState>();
              if (!state) return std::unexpected(state.error());
              if (auto stopped = stop_live_stream(**state); !stopped)
                return std::unexpected(stopped.error());
              return webview::Json(nullptr);
            });
}

}  // namespace norvane::host
