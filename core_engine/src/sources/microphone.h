// The microphone source: captures the default input through the
// voice-processing unit, or one chosen device through the hardware unit,
// converts every cycle to the master format and feeds the stream's pipeline
// on the unit's I/O thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/src/converter/converter.h"
#include "core_engine/src/engine/audio_format.h"
#include "core_engine/src/engine/pipeline.h"
#include "platform/audio/audio_unit.h"

namespace norvane::engine {

struct MicInfo {
  std::string name;
  std::uint32_t id = 0;
  bool is_default = false;

  friend bool operator==(const MicInfo&, const MicInfo&) = default;
};

struct MicrophoneConfig {
  std::optional<std::uint32_t> device_id;
  bool vpio_enabled = false;
  // How long the device may gather input before handing it over; the
  // pipeline still gets its usual cycles, several at a time.
  std::chrono::milliseconds delivery_interval{kLiveDeliveryInterval};
  // How long input already handed over may wait before the capture thread
  // picks it up (zero: at once); see InputUnit::set_wake_interval.
  std::chrono::milliseconds wake_interval{0};
};

struct MicrophoneError {
  enum class Kind { Unsupported, InvalidConfig, Converter, Driver };

  Kind kind;
  std::string detail;                             // InvalidConfig, Driver
  std::optional<InputConversionError> converter;  // Converter

  static MicrophoneError invalid_config(std::string text);
  static MicrophoneError converter_error(InputConversionError error);
  static MicrophoneError driver(std::string text);

  // The fixed English text, e.g. "driver error: no default input device".
  std::string message() const;
};

// Input devices in the system's order, named by their readable names.
std::vector<MicInfo> list_mics();
std::vector<MicInfo> list_mics(platform::audio::AudioSystem& system);

class MicrophoneSource {
 public:
  // Consumes the pipeline; on failure it is released with everything built.
  static std::expected<MicrophoneSource, MicrophoneError> create(RealTimePipeline pipeline,
                                                                 MicrophoneConfig config);
  static std::expected<MicrophoneSource, MicrophoneError> create(
      RealTimePipeline pipeline, MicrophoneConfig config, platform::audio::AudioSystem& system);

  MicrophoneSource(MicrophoneSource&&) noexcept = default;
  MicrophoneSource& operator=(MicrophoneSource&& other) noexcept;
  MicrophoneSource(const MicrophoneSource&) = delete;
  MicrophoneSource& operator=(const MicrophoneSource&) = delete;
  // Stops and uninitializes the unit, releases the callback (with the
  // pipeline and the converter), then disposes of the unit.
  ~MicrophoneSource();

  std::expected<void, MicrophoneError> start();
  std::expected<void, MicrophoneError> stop();

  AudioFormat input_format() const { return input_format_; }
  AudioFormat output_format() const { return output_format_; }

 private:
  MicrophoneSource(std::unique_ptr<platform::audio::InputUnit> unit, AudioFormat input,
                   AudioFormat output);
  void release();

  std::unique_ptr<platform::audio::InputUnit> unit_;
  AudioFormat input_format_;
  AudioFormat output_format_;
};

}  // namespace norvane::engine
