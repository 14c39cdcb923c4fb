#pragma once

#include "platform/audio/pulse/pulse_connection.h"
#include "platform/audio/pulse/record_stream.h"
#include "platform/capture/screen_capture.h"

#include <atomic>
#include <memory>
#include <string>

namespace norvane::platform::capture::pulse {

// System audio as a record stream on the monitor of the default sink, in the
// configured rate and channel count, as 32-bit float. It follows the default
// sink when that changes during capture.
//
// A sink monitor hears everything the sink plays, our own sounds included:
// excluding the current process's audio is not possible here.
class PulseCaptureStream final : public Stream {
 public:
  static std::expected<std::unique_ptr<PulseCaptureStream>, std::string> create(
      const StreamConfiguration& configuration);
  ~PulseCaptureStream() override;

  Status add_stream_output(std::unique_ptr<StreamOutput> output, OutputType type) override;
  Status start_capture() override;
  Status stop_capture() override;

 private:
  explicit PulseCaptureStream(const StreamConfiguration& configuration);

  static void on_read(pa_stream* s, size_t bytes, void* self);
  static void on_sink_info(pa_context* c, const pa_sink_info* info, int eol, void* self);

  std::expected<std::string, std::string> default_monitor();  // loop lock held

  StreamConfiguration configuration_;
  audio::pulse::Connection connection_;
  audio::pulse::RecordStream stream_{connection_, "system audio"};
  std::unique_ptr<StreamOutput> audio_output_;
};

}  // namespace norvane::platform::capture::pulse
