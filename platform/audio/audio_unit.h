#pragma once

// Input devices and input units: the audio hardware the microphone source
// captures from. One unit captures one device; its input callback runs on the
// unit's own I/O thread and pulls each cycle's samples with `render`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::platform::audio {

using DeviceId = std::uint32_t;

// Errors carry the audio layer's own description of the failure.
using Status = std::expected<void, std::string>;

enum class SampleFormat : std::uint8_t { F32, I32, I24, I16, I8 };

// "F32", "I32", "I24", "I16" or "I8".
std::string_view sample_format_name(SampleFormat format);

struct StreamFormat {
  double sample_rate = 0.0;
  std::uint32_t channels = 0;
  SampleFormat sample_format = SampleFormat::F32;
  bool interleaved = true;
  bool packed = true;

  friend bool operator==(const StreamFormat&, const StreamFormat&) = default;
};

// The voice-processing unit always captures the default input and cancels the
// echo of what the computer plays; the hardware unit captures one chosen device.
enum class UnitKind : std::uint8_t { VoiceProcessing, Hardware };

// Element 1 is the input side of a unit, element 0 its output side.
enum class Element : std::uint32_t { Output = 0, Input = 1 };

enum class VoiceProcessingProperty : std::uint8_t {
  BypassVoiceProcessing,  // 0: processing on
  AutomaticGainControl,   // 0: off
  OtherAudioDucking,      // ducking level; advanced ducking is always off
  MuteOutput,             // 0: not muted
};

// The lowest ducking level: other applications' audio is left as it is.
inline constexpr std::uint32_t kMinimumDuckingLevel = 10;

struct AudioBuffer {
  std::uint32_t channels = 1;
  std::vector<float> data;      // storage; a render writes at most data.size() samples
  std::uint32_t byte_size = 0;  // bytes the last render delivered
};

// One buffer of interleaved samples, or one buffer per channel.
struct AudioBufferList {
  std::vector<AudioBuffer> buffers;
};

class InputCallback {
 public:
  virtual ~InputCallback() = default;
  // One capture cycle of `frames` frames, on the unit's I/O thread. The answer
  // is the status reported back to the unit (0 = success).
  virtual std::int32_t on_input(std::uint32_t frames) noexcept = 0;
};

// Statuses a unit's render and callbacks answer besides 0.
inline constexpr std::int32_t kStatusFormatUnavailable = -1;
inline constexpr std::int32_t kStatusNoData = -2;
inline constexpr std::int32_t kStatusBadBufferList = -3;

class InputUnit {
 public:
  virtual ~InputUnit() = default;  // disposes of the unit and of its callback

  virtual Status initialize() = 0;
  virtual Status uninitialize() = 0;
  // Input on the input element, output on the output element.
  virtual Status enable_io(Element element, bool enabled) = 0;
  virtual Status set_current_device(DeviceId device) = 0;
  // The format the unit should deliver on its input element.
  virtual Status set_stream_format(const StreamFormat& format) = 0;
  // The format the unit actually delivers.
  virtual std::expected<StreamFormat, std::string> stream_format() = 0;
  virtual Status set_voice_processing_property(VoiceProcessingProperty property, Element element,
                                               std::uint32_t value) = 0;
  // How long the unit may gather input before it hands it over: the cycles
  // keep their size, and those gathered run back to back. Longer means fewer
  // wake-ups and more latency. Before the format is read; units with a fixed
  // pace ignore it.
  virtual Status set_delivery_interval(std::chrono::milliseconds) { return {}; }
  // How long the unit may leave input the device has already handed over
  // before picking it up: the deliveries keep their size and none waits on
  // the device, so a stop loses nothing more, but input arrives up to that
  // much later, several deliveries at once. Zero: at once. Units whose
  // thread cannot wait ignore it.
  virtual Status set_wake_interval(std::chrono::milliseconds) { return {}; }
  // A buffer list for the delivered format, sized for the device's cycle.
  // Only packed float data is accepted, and per-channel buffers only for one
  // channel.
  virtual std::expected<AudioBufferList, std::string> make_input_buffer_list() = 0;
  virtual Status set_input_callback(std::unique_ptr<InputCallback> callback) = 0;
  // Copies the current cycle's input into `buffers`; I/O thread only, from
  // inside the input callback.
  virtual std::int32_t render(AudioBufferList& buffers, std::uint32_t frames) noexcept = 0;
  virtual Status start() = 0;
  virtual Status stop() = 0;
};

// A unit kind the system knows how to instantiate.
struct Component {
  UnitKind kind = UnitKind::Hardware;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;

  virtual std::optional<DeviceId> default_input_device() = 0;
  virtual std::expected<std::vector<DeviceId>, std::string> input_devices() = 0;
  virtual std::expected<std::string, std::string> device_name(DeviceId device) = 0;
  virtual std::expected<Component, std::string> find_component(UnitKind kind) = 0;
  virtual std::expected<std::unique_ptr<InputUnit>, std::string> new_instance(
      const Component& component) = 0;
};

// The system's own audio layer (the sound server on Linux).
AudioSystem& system_audio();

}  // namespace norvane::platform::audio
