#pragma once

// Shareable content (the displays) and capture streams over one display. The
// system-audio source configures a stream for audio only and receives its
// audio as sample buffers on the backend's delivery thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace norvane::platform::capture {

// Errors carry the capture layer's own description of the failure.
using Status = std::expected<void, std::string>;

struct Display {
  std::uint32_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Display&, const Display&) = default;
};

struct ShareableContent {
  std::vector<Display> displays;
};

struct ContentFilter {
  Display display;
  std::vector<std::uint32_t> excluded_windows;
};

// Starts from the framework's defaults; video settings are left as they are.
struct StreamConfiguration {
  bool captures_audio = false;
  bool excludes_current_process_audio = false;
  std::uint32_t sample_rate = 48000;
  std::uint32_t channel_count = 2;
  // How long audio may gather before it is handed over: fewer, larger
  // deliveries for more latency.
  std::chrono::milliseconds audio_delivery_interval{10};
};

enum class OutputType : std::uint8_t { Screen, Audio, Microphone };

// One buffer of a sample buffer's audio buffer list: raw bytes and the number
// of interleaved channels they hold.
struct AudioBufferView {
  std::uint32_t channels = 0;
  const void* data = nullptr;
  std::uint32_t byte_size = 0;
};

class SampleBuffer {
 public:
  virtual ~SampleBuffer() = default;
  // The audio buffer list, valid while the sample buffer is; nullopt when it
  // cannot be obtained.
  virtual std::optional<std::span<const AudioBufferView>> audio_buffer_list() const = 0;
};

class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  // On the backend's delivery thread, one call at a time per stream.
  virtual void did_output_sample_buffer(const SampleBuffer& buffer, OutputType type) noexcept = 0;
};

class Stream {
 public:
  virtual ~Stream() = default;  // releases the stream and its outputs
  // The stream owns its outputs.
  virtual Status add_stream_output(std::unique_ptr<StreamOutput> output, OutputType type) = 0;
  virtual Status start_capture() = 0;
  virtual Status stop_capture() = 0;
};

class CaptureSystem {
 public:
  virtual ~CaptureSystem() = default;
  virtual std::expected<ShareableContent, std::string> current_shareable_content() = 0;
  virtual std::expected<std::unique_ptr<Stream>, std::string> create_stream(
      const ContentFilter& filter, const StreamConfiguration& configuration) = 0;
};

// The system's own capture layer (the graphical session and the sound server
// on Linux).
CaptureSystem& system_capture();

}  // namespace norvane::platform::capture
