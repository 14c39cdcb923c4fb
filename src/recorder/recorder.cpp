/*
 * Runs the recorder behind the bridge commands: each public entry takes the state's lock, checks
 * and moves the status among NONE, RECORDING and PAUSED, and keeps an ActiveRecording in
 * RecorderInner while a recording exists. Starting reserves a private file, opens a capture
 * session, spawns the AAC writer on the session's consumers with a shared RecordingClock, then
 * starts the sources. Pausing and stopping pause that clock before stopping the sources; stopping
 * then finishes the file and, when that fails, keeps what was already written.
 * add_recorder_commands maps the bridge names onto these functions and turns their results into
 * JSON or error strings.
 */
#include "src/recorder/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "core_engine/src/engine/engine.h"
#include "platform/media_file/recorded_file.h"
#include "platform/media_file/torn_fragment.h"
#include "src/capture/capture_engine.h"
#include "src/capture/capture_session.h"
#include "src/lib/bridge_contract.h"
#include "src/lib/utf8.h"
#include "src/recorder/active_recording.h"
#include "src/recorder/recordings.h"

namespace norvane::host {

namespace {

// The AAC file's sample rate (the engine's master format).
constexpr std::uint64_t kFileSampleRate = 48000;

namespace media = platform::media_file;
using engine::AacFileOutput;
using engine::AudioEngineController;
using engine::OutputConsumer;

// Lets each function write `return fail(...)`; a std::unexpected<std::string> converts to any
// std::expected with a string error.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The recorder's words for each step of the source wiring.
constexpr CaptureSteps kWithSystemAudio{
    .microphone_output = "aac_mic",
    .system_output = "aac_sys",
    .microphone_stream = "Failed to create mic stream: ",
    .system_stream = "Failed to create system audio stream: ",
    .route_microphone = "Failed to route mic: ",
    .route_system = "Failed to route system audio: ",
    .microphone_consumer = "Failed to get mic consumer",
    .system_consumer = "Failed to get system audio consumer",
    .microphone_source = "Failed to create mic source: ",
    .system_source = "Failed to create system audio source: ",
    .start = {"Failed to start mic: ", "Failed to start system audio: "},
};
// Differs from kWithSystemAudio only in the microphone consumer's error text; an immediately
// invoked lambda keeps it constexpr.
constexpr CaptureSteps kMicrophoneOnly = [] {
  CaptureSteps steps = kWithSystemAudio;
  steps.microphone_consumer = "Failed to get consumer";
  return steps;
}();
// Error prefixes for restarting the sources on resume, the counterparts of the start texts above.
constexpr SourceStartTexts kResume{"Failed to resume mic: ", "Failed to resume system audio: "};

// Everything built by a start that succeeded.
struct Built {
  AacFileOutput output;
  CaptureSources sources;
  // The same clock the writer is spawned with; ActiveRecording keeps it so pause and resume can
  // reach it.
  std::shared_ptr<engine::RecordingClock> clock;
};

// The writer opens before the sources start, so it reads from the first sample.
std::expected<Built, std::string> build(AudioEngineController& controller,
                                        const RecorderBackends& backends,
                                        const std::filesystem::path& path,
                                        bool include_system_audio, const webview::AppHandle& app) {
  // System audio is opened only when asked; the steps supply each failure's error text.
  auto session = CaptureSession::open(
      controller, include_system_audio ? kWithSystemAudio : kMicrophoneOnly, include_system_audio);
  if (!session) return fail(session.error());
  // The writer mixes when there is more than one consumer and otherwise takes front(), which
  // requires at least one.
  std::vector<OutputConsumer> consumers = session->take_consumers();
  // Runs from here: a microphone that takes its time to start is silence.
  auto clock = std::make_shared<engine::RecordingClock>();
  // Told at once, from the writer's thread. An empty system-audio input is
  // ordinary (nothing plays); the microphone going quiet is not.
  clock->on_gap = [app](const std::vector<std::size_t>& empty) {
    // The code treats input 0 as the microphone: a gap list {1} emits nothing, while {0} or {0, 1}
    // emits the source-lost event.
    if (std::find(empty.begin(), empty.end(), 0) == empty.end()) return;
    app.emit(std::string(kSourceLostEvent), {{"source", "microphone"}, {"reason", "no_audio"}});
  };
  clock->on_back = [app](const std::vector<std::size_t>& back) {
    if (std::find(back.begin(), back.end(), 0) == back.end()) return;
    app.emit(std::string(kSourceRestoredEvent), {{"source", "microphone"}});
  };
  // Logs to stderr as well as emitting; the reason is disk_full when out_of_space() holds and
  // write_failed otherwise.
  clock->on_write_failed = [app](const engine::AacOutputError& error) {
    std::fprintf(stderr, "Norvane: the recording could not be written: %s\n",
                 error.message().c_str());
    app.emit(std::string(kRecordingFailedEvent),
             {{"reason", error.out_of_space() ? "disk_full" : "write_failed"}});
  };
  // With several consumers the writer mixes them at kMixGain into one track; a single consumer is
  // written as is.
  auto output = consumers.size() > 1
                    ? AacFileOutput::spawn_mix(backends.file_service(), path.string(),
                                               std::move(consumers), kMixGain, clock)
                    : AacFileOutput::spawn(backends.file_service(), path.string(),
                                           std::move(consumers.front()), clock);
  // Nothing has started yet; the caller removes the file it created.
  if (!output) return fail("Failed to spawn AAC output: " + output.error().message());
  // Nothing waits on a recording's audio but its own writer: the captures
  // may gather it longer and wake less often than the live stream's.
  auto sources = std::move(*session).start(backends.audio_system(), backends.capture_system(),
                                           engine::kRecordingDeliveryInterval);
  // A failed start returns here, so the output spawned above is released with this frame.
  if (!sources) return fail(sources.error());
  return Built{std::move(*output), std::move(*sources), std::move(clock)};
}

// Whole milliseconds since `since`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  // Shares whole_milliseconds' truncation with pause.
  return whole_milliseconds(std::chrono::steady_clock::now() - since);
}

// The writer failed (a full disk): what reached the file before is still a
// recording. It is finished as an interrupted one is at start-up; when even
// that cannot be written, the fragmented file stays, cut back to its last
// whole fragment so that it plays to its end everywhere.
// Answers the milliseconds it holds, or nothing when it holds no audio.
std::optional<std::uint64_t> keep_what_was_written(const std::string& path) {
  // No readable file or no frames means nothing to keep, and the caller reports the original
  // failure.
  auto file = media::inspect_recorded_file(path);
  if (!file || file->frames <= 0) return std::nullopt;
  if (file->interrupted) {
    // An interrupted file is rewritten as a finished one; when that fails, its torn last fragment
    // is cut instead.
    if (auto finished = media::finish_interrupted_recording(path, *file); !finished) {
      std::fprintf(stderr, "Norvane: %s kept as written, not rewritten: %s\n", path.c_str(),
                   finished.error().c_str());
      if (auto cut = media::trim_torn_fragment(path); !cut) {
        std::fprintf(stderr, "Norvane: %s: its torn last fragment stays: %s\n", path.c_str(),
                     cut.error().c_str());
      } else if (*cut) {
        // The trim reported a change, so the file is inspected again to count only the whole
        // fragments left.
        file = media::inspect_recorded_file(path);
        if (!file || file->frames <= 0) return std::nullopt;
      }
    }
  }
  // Reached for a file that was not interrupted and for one finished or trimmed above; a failed
  // trim keeps the first inspection's count.
  return file->milliseconds();
}

// Stop with the lock already held.
std::expected<FinishedRecording, std::string> stop_locked(RecorderInner& inner) {
  // Status becomes NONE and the recording leaves the state first, so every return below, error or
  // not, leaves the state empty and releases the recording.
  const RecordingStatus was = std::exchange(inner.status, RecordingStatus::NONE);
  auto recording = std::move(inner.active);
  if (was == RecordingStatus::NONE || recording == nullptr) {
    return fail("No recording in progress");
  }
  // Only a running recording adds its current span; a paused one folded it in at pause.
  if (was == RecordingStatus::RECORDING)
    recording->accumulated_ms += elapsed_ms(recording->started_at);
  // The file ends where the stop was asked, not once the sources are down.
  if (recording->clock) recording->clock->pause();
  // Sources stop before output.stop(), the same order ActiveRecording's members are released in.
  recording->stop_sources();
  std::string path = recording->file_path.string();
  const auto finished = recording->output.stop();
  // The length of the file itself: notes and markers point into it.
  std::uint64_t duration =
      recording->output.metrics()->frames_written.load(std::memory_order_relaxed) * 1000 /
      kFileSampleRate;
  // A failed finalize is not yet an error: when audio was kept, its length replaces the frame
  // count and the recording is answered as finished.
  if (!finished) {
    auto kept = keep_what_was_written(path);
    if (!kept) return fail("Failed to finalize AAC: " + finished.error().message());
    duration = *kept;
  }
  // A JSON string must be valid UTF-8 (nlohmann's dump throws otherwise), so such a path is
  // refused here; the file itself is not removed.
  if (!valid_utf8(path)) return fail(std::string(kInvalidFilePath));
  // Torn down while the caller still holds the lock, so a following start cannot overlap the
  // teardown.
  recording.reset();
  return FinishedRecording{std::move(path), duration, std::string(kRecordingMimeType)};
}

// Commands with nothing to answer send JSON null on success, or the error text.
webview::CommandResult answer(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return webview::Json(nullptr);
}

}  // namespace

// Found by nlohmann's argument-dependent conversion when a device, or a list of them, becomes
// JSON.
void to_json(nlohmann::json& json, const AudioDeviceInfo& device) {
  json = nlohmann::json{{bridge::kId, device.id},
                        {bridge::kName, device.name},
                        {bridge::kIsDefault, device.is_default},
                        {bridge::kDeviceType, device.device_type}};
}

void to_json(nlohmann::json& json, const FinishedRecording& recording) {
  json = nlohmann::json{{bridge::kFilePathResult, recording.file_path},
                        {bridge::kMsDuration, recording.ms_duration},
                        {bridge::kMimeType, recording.mime_type}};
}

// Names the file by its start time in nanoseconds since the epoch, in lowercase hexadecimal: 255
// ns gives "ff.m4a". A 64-bit value needs at most 16 hex digits, within the 24-byte buffer; times
// before the epoch clamp to "0.m4a".
std::string recording_file_name(std::chrono::system_clock::time_point start) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  const std::uint64_t nanoseconds = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, nanoseconds, 16);
  return std::string(digits, written.ptr) + ".m4a";
}

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  // Zero or negative spans count as 0 ms. Splitting off whole seconds first keeps the sub-second
  // part small: 2.0049 s gives 2 * 1000 + 4,900,000 / 1,000,000 = 2004 ms.
  if (elapsed.count() <= 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 +
         static_cast<std::uint64_t>(nanoseconds.count()) / 1'000'000;
}

std::expected<void, std::string> start_recording_inner(const webview::AppHandle& app,
                                                       RecorderState& state,
                                                       bool include_system_audio) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  RecorderInner& inner = **guard;
  // A running or a paused recording blocks a second start.
  if (inner.status != RecordingStatus::NONE) return fail("Recording already in progress");

  auto dir = recordings_dir(app);
  if (!dir) return fail(dir.error());
  // A fresh name per start; O_EXCL below refuses a name already taken instead of overwriting it.
  const std::filesystem::path path = *dir / recording_file_name(std::chrono::system_clock::now());
  // Made private before the encoder opens it: reopening keeps the mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Shares the writer-spawn prefix used in build, so both failures read alike.
    return fail("Failed to spawn AAC output: " + std::system_category().message(errno));
  }
  ::close(fd);

  // Released on return: by then the sources own their pipelines and the
  // writer owns the rings' reading halves, sized for its long sleeps.
  AudioEngineController controller(kCommandCapacity, kRetireCapacity, AacFileOutput::kRingSamples);
  auto built = build(controller, state.backends(), path, include_system_audio, app);
  if (!built) {
    ::unlink(path.c_str());
    return fail(built.error());
  }

  // Status turns RECORDING only once everything is built, so a failed start leaves it NONE.
  inner.active.reset(
      new ActiveRecording(std::move(built->output), path, std::move(built->sources)));
  // Set after construction, since the constructor takes no clock.
  inner.active->clock = std::move(built->clock);
  inner.status = RecordingStatus::RECORDING;
  return {};
}

std::expected<FinishedRecording, std::string> stop_recording(RecorderState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  return stop_locked(**guard);
}

std::expected<void, std::string> pause_recording(RecorderState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  RecorderInner& inner = **guard;
  // Both checks refuse a state whose status and recording disagree.
  if (inner.status != RecordingStatus::RECORDING || inner.active == nullptr) {
    return fail("Not currently recording");
  }
  ActiveRecording& recording = *inner.active;
  // As in a stop, the clock pauses before the sources go down, so the file's pause begins at the
  // request.
  if (recording.clock) recording.clock->pause();
  recording.stop_sources();
  const auto now = std::chrono::steady_clock::now();
  // The running span is folded in and started_at moves to now; a stop while paused then adds
  // nothing.
  recording.accumulated_ms += whole_milliseconds(now - recording.started_at);
  recording.started_at = now;
  inner.status = RecordingStatus::PAUSED;
  return {};
}

std::expected<void, std::string> resume_recording(RecorderState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  RecorderInner& inner = **guard;
  if (inner.status != RecordingStatus::PAUSED || inner.active == nullptr) {
    return fail("Not currently paused");
  }
  // Out of the state: a failure below abandons it, and the status is NONE.
  auto recording = std::move(inner.active);
  inner.status = RecordingStatus::NONE;
  if (recording->clock) recording->clock->resume();
  // On failure `recording` is still local, so this return releases its sources and writer.
  if (auto started = recording->sources.start(kResume); !started) return fail(started.error());
  // A fresh start point, so the paused span is never counted.
  recording->started_at = std::chrono::steady_clock::now();
  inner.active = std::move(recording);
  inner.status = RecordingStatus::RECORDING;
  return {};
}

std::expected<RecordingStatus, std::string> status(RecorderState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  return (*guard)->status;
}

bool can_record(const RecorderBackends& backends) {
  // Recording is possible when at least one microphone is listed; displays are not consulted.
  return !engine::list_mics(backends.audio_system()).empty();
}

std::vector<AudioDeviceInfo> list_audio_devices(const RecorderBackends& backends) {
  std::vector<AudioDeviceInfo> devices;
  for (auto& mic : engine::list_mics(backends.audio_system())) {
    // Microphones first, then a system-audio entry per display; device_type tells the two apart.
    devices.push_back(AudioDeviceInfo{mic.id, std::move(mic.name), mic.is_default, "microphone"});
  }
  for (auto& display : engine::list_displays(backends.capture_system())) {
    devices.push_back(
        AudioDeviceInfo{display.id, std::move(display.name), display.is_default, "system_audio"});
  }
  return devices;
}

std::expected<std::optional<FinishedRecording>, std::string> finish_recording_at_exit(
    RecorderState& state) {
  auto guard = state.lock();
  if (!guard) return fail(guard.error());
  // No recording at exit is not a failure: nothing is answered.
  if ((*guard)->status == RecordingStatus::NONE) return std::nullopt;
  auto finished = stop_locked(**guard);
  if (!finished) return fail(finished.error());
  return std::optional<FinishedRecording>(std::move(*finished));
}

// Each handler fetches the registered RecorderState; a missing state or argument becomes the error
// answer, and results become JSON through the to_json functions above.
void add_recorder_commands(webview::CommandTable& table) {
  table.add(std::string(bridge::kStartRecording),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<RecorderState>();
              if (!state) return std::unexpected(state.error());
              auto include_system_audio = call.arg<bool>(bridge::kIncludeSystemAudio);
              if (!include_system_audio) return std::unexpected(include_system_audio.error());
              return answer(start_recording_inner(call.app(), **state, *include_system_audio));
            });
  table.add(std::string(bridge::kStopRecording),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<RecorderState>();
              if (!state) return std::unexpected(state.error());
              auto finished = stop_recording(**state);
              if (!finished) return std::unexpected(finished.error());
              return webview::Json(*finished);
            });
  table.add(std::string(bridge::kPauseRecording),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<RecorderState>();
              if (!state) return std::unexpected(state.error());
              return answer(pause_recording(**state));
            });
  table.add(std::string(bridge::kResumeRecording),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<RecorderState>();
              if (!state) return std::unexpected(state.error());
              return answer(resume_recording(**state));
            });
  table.add(std::string(bridge::kGetRecordingStatus),
            [](const webview::Invocation& call) -> webview::CommandResult {
              auto state = call.state<RecorderState>();
              if (!state) return std::unexpected(state.error());
              auto current = status(**state);
              if (!current) return std::unexpected(current.error());
              // Answered as the status's string form from to_string, not a number.
              return webview::Json(std::string(to_string(*current)));
            });
  // These two take no state; the registered one only says where devices come from.
  table.add(
      std::string(bridge::kCanRecord),
      [](const webview::Invocation& call) -> webview::CommandResult {
        const RecorderState* state = call.app().state<RecorderState>();
        // Without a registered state, default backends are used instead of failing.
        return webview::Json(can_record(state != nullptr ? state->backends() : RecorderBackends{}));
      });
  table.add(std::string(bridge::kListAudioDevices),
            [](const webview::Invocation& call) -> webview::CommandResult {
              const RecorderState* state = call.app().state<RecorderState>();
              return webview::Json(
                  list_audio_devices(state != nullptr ? state->backends() : RecorderBackends{}));
            });
}

}  // namespace norvane::host
