#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/src/engine/engine.h"
#include "src/capture/capture_sources.h"

namespace norvane::platform::audio {
class AudioSystem;
}
namespace norvane::platform::capture {
class CaptureSystem;
}

namespace norvane::host {

// A caller's names for its rings and its words for each failing step. Texts
// ending in ": " are followed by the engine's own error; the consumer texts
// stand alone. The system-audio entries are read only when it is captured.
struct CaptureSteps {
  std::string_view microphone_output;
  std::string_view system_output;
  std::string_view microphone_stream;
  std::string_view system_stream;
  std::string_view route_microphone;
  std::string_view route_system;
  std::string_view microphone_consumer;
  std::string_view system_consumer;
  std::string_view microphone_source;
  std::string_view system_source;
  SourceStartTexts start;
};

// The source wiring the recorder and the live stream share: pipelines made
// and routed to rings, the rings' reading halves taken (open), then the
// sources created and started (start). Between the two the caller sets up
// its reader, so that nothing is captured before something reads. Neither
// step runs on the audio thread; the pipelines themselves stay lock- and
// allocation-free.
class CaptureSession {
 public:
  // The controller may go once this returns: the session owns what it made.
  static std::expected<CaptureSession, std::string> open(engine::AudioEngineController& controller,
                                                         const CaptureSteps& steps,
                                                         bool include_system_audio);

  CaptureSession(CaptureSession&&) noexcept = default;
  CaptureSession& operator=(CaptureSession&&) noexcept = default;

  // The reading halves, microphone first; empty once taken.
  std::vector<engine::OutputConsumer> take_consumers();

  // Consumes the pipelines; on failure everything built is released. The
  // system-audio capture hands its audio over at least every
  // `delivery_interval`; the microphone always every 10 ms.
  std::expected<CaptureSources, std::string> start(platform::audio::AudioSystem& audio,
                                                   platform::capture::CaptureSystem& capture,
                                                   std::chrono::milliseconds delivery_interval) &&;

 private:
  CaptureSession(CaptureSteps steps, engine::RealTimePipeline microphone,
                 std::optional<engine::RealTimePipeline> system,
                 std::vector<engine::OutputConsumer> consumers);

  CaptureSteps steps_;
  engine::RealTimePipeline microphone_;
  std::optional<engine::RealTimePipeline> system_;
  std::vector<engine::OutputConsumer> consumers_;
};

}  // namespace norvane::host
