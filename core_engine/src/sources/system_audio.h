// The system audio source: what the computer plays, captured through a
// capture stream configured for audio only in the master format, normalized
// to interleaved stereo and handed to the stream's pipeline on the capture
// layer's delivery thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/src/engine/audio_format.h"
#include "core_engine/src/engine/pipeline.h"
#include "core_engine/src/sources/screen_capture.h"
#include "platform/capture/screen_capture.h"

namespace norvane::engine {

struct DisplayInfo {
  std::string name;  // "Display " + id
  std::uint32_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_default = false;  // the first display listed

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct SystemAudioError {
  enum class Kind { Unsupported, NoDisplays, DisplayNotFound, Driver };

  Kind kind;
  std::uint32_t display_id = 0;  // DisplayNotFound
  std::string detail;            // Driver

  static SystemAudioError no_displays();
  static SystemAudioError display_not_found(std::uint32_t id);
  static SystemAudioError driver(std::string text);

  // The fixed English text, e.g. "display with id 7 was not found".
  std::string message() const;
};

// Empty when the displays cannot be obtained.
std::vector<DisplayInfo> list_displays();
std::vector<DisplayInfo> list_displays(platform::capture::CaptureSystem& system);

// Receives the stream's sample buffers. A delivery that arrives while another
// is being handled is dropped, never waited for, so the pipeline stays
// single-threaded.
class AudioOutputHandler final : public platform::capture::StreamOutput {
 public:
  // Deliveries of up to `reserved_samples` master-format samples are handled
  // without allocating, the first one included.
  explicit AudioOutputHandler(RealTimePipeline pipeline, std::size_t reserved_samples = 0);

  void did_output_sample_buffer(const platform::capture::SampleBuffer& buffer,
                                platform::capture::OutputType type) noexcept override;

 private:
  std::atomic<bool> busy_{false};
  RealTimePipeline pipeline_;
  std::vector<float> normalized_;
  std::vector<BufferView> views_;  // reused for multi-buffer deliveries
};

class SystemAudioSource {
 public:
  // Consumes the pipeline; on failure it is released. Without a display
  // identifier the first display is used.
  static std::expected<SystemAudioSource, SystemAudioError> create(
      RealTimePipeline pipeline, std::optional<std::uint32_t> display_id);
  static std::expected<SystemAudioSource, SystemAudioError> create(
      RealTimePipeline pipeline, std::optional<std::uint32_t> display_id,
      platform::capture::CaptureSystem& system);
  // Audio gathered for up to `delivery_interval` arrives in one delivery.
  static std::expected<SystemAudioSource, SystemAudioError> create(
      RealTimePipeline pipeline, std::optional<std::uint32_t> display_id,
      platform::capture::CaptureSystem& system, std::chrono::milliseconds delivery_interval);

  SystemAudioSource(SystemAudioSource&&) noexcept = default;
  SystemAudioSource& operator=(SystemAudioSource&&) noexcept = default;
  SystemAudioSource(const SystemAudioSource&) = delete;
  SystemAudioSource& operator=(const SystemAudioSource&) = delete;
  // Releases the stream, its handler and with it the pipeline; callers stop
  // the capture first.
  ~SystemAudioSource() = default;

  std::expected<void, SystemAudioError> start();
  std::expected<void, SystemAudioError> stop();

  std::uint32_t display_id() const { return display_id_; }
  AudioFormat input_format() const { return input_format_; }
  AudioFormat output_format() const { return output_format_; }

 private:
  SystemAudioSource(std::unique_ptr<platform::capture::Stream> stream, std::uint32_t display_id);

  std::unique_ptr<platform::capture::Stream> stream_;
  std::uint32_t display_id_;
  AudioFormat input_format_;
  AudioFormat output_format_;
};

}  // namespace norvane::engine
