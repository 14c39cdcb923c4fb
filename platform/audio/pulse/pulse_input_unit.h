#pragma once

#include "platform/audio/audio_unit.h"
#include "platform/audio/pulse/pulse_connection.h"
#include "platform/audio/pulse/record_stream.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace norvane::platform::audio::pulse {

// An input unit as a record stream. The voice-processing kind records the
// default source with the server's echo canceller requested; the hardware kind
// records the chosen source. Cycles are delivered in fixed periods of 10 ms,
// as many at a time as the server hands over (one fragment: 10 ms unless a
// longer delivery interval was set).
class PulseInputUnit final : public InputUnit {
 public:
  explicit PulseInputUnit(UnitKind kind);
  ~PulseInputUnit() override;

  Status initialize() override;
  Status uninitialize() override;
  Status enable_io(Element element, bool enabled) override;
  Status set_current_device(DeviceId device) override;
  Status set_stream_format(const StreamFormat& format) override;
  std::expected<StreamFormat, std::string> stream_format() override;
  Status set_voice_processing_property(VoiceProcessingProperty property, Element element,
                                       std::uint32_t value) override;
  Status set_delivery_interval(std::chrono::milliseconds interval) override;
  Status set_wake_interval(std::chrono::milliseconds interval) override;
  std::expected<AudioBufferList, std::string> make_input_buffer_list() override;
  Status set_input_callback(std::unique_ptr<InputCallback> callback) override;
  std::int32_t render(AudioBufferList& buffers, std::uint32_t frames) noexcept override;
  Status start() override;
  Status stop() override;

 private:
  static void on_read(pa_stream* s, size_t bytes, void* self);

  Status connect_stream();  // loop lock held
  void follow_default_source(const pa_server_info& info);
  void deliver(const float* samples, std::size_t count) noexcept;

  UnitKind kind_;
  Connection connection_;
  RecordStream stream_{connection_, "microphone"};
  bool initialized_ = false;
  bool input_enabled_ = true;
  std::string device_name_;  // empty: the server's default source
  pa_sample_spec requested_{PA_SAMPLE_FLOAT32NE, 48000, 1};
  bool agc_off_ = false;
  std::chrono::milliseconds delivery_interval_{10};

  StreamFormat delivered_{};
  std::uint32_t period_frames_ = 0;
  std::vector<float> staging_;  // one period of interleaved samples
  std::size_t staged_ = 0;
  const float* current_ = nullptr;  // the cycle being rendered
  std::unique_ptr<InputCallback> callback_;
};

}  // namespace norvane::platform::audio::pulse
