/*
 * Records system audio by opening a record stream on the monitor source of the sound server's
 * default sink, and hands each delivered fragment to the single registered output as a one-buffer
 * sample buffer. create() validates the configuration and connects. start_capture() looks up the
 * monitor with two blocking server queries, opens the stream and subscribes to server changes so
 * the stream moves when the default sink changes. The connection's lock guards the stream and the
 * output between the caller's thread and the sound server's callbacks.
 */
#include "platform/capture/pulse/pulse_capture.h"

#include "platform/capture/x11/x_displays.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace norvane::platform::capture {
namespace pulse {
namespace {

using audio::pulse::Connection;

// One delivered fragment of the record stream: a single interleaved buffer.
class FragmentBuffer final : public SampleBuffer {
 public:
  // The byte count is narrowed to 32 bits to fit AudioBufferView::byte_size.
  FragmentBuffer(std::uint32_t channels, const void* data, std::size_t bytes)
      : view_{channels, data, static_cast<std::uint32_t>(bytes)} {}
  std::optional<std::span<const AudioBufferView>> audio_buffer_list() const override {
    return std::span<const AudioBufferView>(&view_, 1);
  }

 private:
  AudioBufferView view_;
};

}  // namespace

PulseCaptureStream::PulseCaptureStream(const StreamConfiguration& configuration)
    : configuration_(configuration) {}

// The constructor is private, so this is the only way to get a stream, and it is either connected
// or not returned. Audio settings are checked only when audio is captured: 0 channels, a channel
// count above PA_CHANNELS_MAX, a zero or over-limit rate, or a non-positive interval are all
// rejected.
std::expected<std::unique_ptr<PulseCaptureStream>, std::string> PulseCaptureStream::create(
    const StreamConfiguration& configuration) {
  if (configuration.captures_audio &&
      (configuration.channel_count == 0 || configuration.channel_count > PA_CHANNELS_MAX ||
       configuration.sample_rate == 0 || configuration.sample_rate > PA_RATE_MAX ||
       configuration.audio_delivery_interval.count() <= 0)) {
    return std::unexpected(std::string("invalid audio configuration"));
  }
  std::unique_ptr<PulseCaptureStream> stream(new PulseCaptureStream(configuration));
  if (auto connected = stream->connection_.connect("Norvane"); !connected) {
    return std::unexpected(connected.error());
  }
  return stream;
}

PulseCaptureStream::~PulseCaptureStream() {
  {
    // The record stream is closed under the lock and before the disconnect; the output whose
    // pointer on_read uses is dropped only after both.
    Connection::Lock lock(connection_);
    stream_.close();
  }
  connection_.disconnect();
  audio_output_.reset();
}

Status PulseCaptureStream::add_stream_output(std::unique_ptr<StreamOutput> output,
                                             OutputType type) {
  if (output == nullptr) return std::unexpected(std::string("no output given"));
  if (type != OutputType::Audio) {
    return std::unexpected(std::string("only audio output is supported"));
  }
  // Taken because on_read reads audio_output_ from the sound server's callbacks. A second output
  // is refused rather than replacing the first.
  Connection::Lock lock(connection_);
  if (audio_output_ != nullptr) {
    return std::unexpected(std::string("an audio output is already registered"));
  }
  audio_output_ = std::move(output);
  return {};
}

// Two round trips: server info gives the default sink's name, then that sink's info gives its
// monitor source. Query lives on this stack frame, so each wait must return before the callbacks
// could touch it.
std::expected<std::string, std::string> PulseCaptureStream::default_monitor() {
  struct Query {
    Connection* connection;
    std::string sink;
    std::string monitor;
  } query{&connection_, {}, {}};
  auto on_server = [](pa_context*, const pa_server_info* info, void* p) {
    auto* q = static_cast<Query*>(p);
    if (info != nullptr && info->default_sink_name != nullptr) q->sink = info->default_sink_name;
    q->connection->signal();
  };
  if (!connection_.wait(pa_context_get_server_info(connection_.context(), on_server, &query))) {
    return std::unexpected(connection_.last_error());
  }
  if (query.sink.empty())
    return std::unexpected(std::string("the sound server has no default output"));
  // The sink callback runs once per matching sink and once more with eol set; signalling only on
  // that last call makes the wait cover the whole list.
  auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* p) {
    auto* q = static_cast<Query*>(p);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
      q->monitor = info->monitor_source_name;
    }
    if (eol != 0) q->connection->signal();
  };
  // The wait's own result is not checked here; a failed query leaves monitor empty and is reported
  // by the check below.
  connection_.wait(
      pa_context_get_sink_info_by_name(connection_.context(), query.sink.c_str(), on_sink, &query));
  if (query.monitor.empty()) {
    return std::unexpected("the default output " + query.sink + " has no monitor");
  }
  return query.monitor;
}

Status PulseCaptureStream::start_capture() {
  Connection::Lock lock(connection_);
  if (stream_.get() != nullptr) {
    return std::unexpected(std::string("the capture is already running"));
  }
  if (!connection_.connected()) {
    return std::unexpected("the sound server connection is lost: " + connection_.last_error());
  }
  // With audio off the call succeeds without opening anything; stop_capture then succeeds too.
  if (!configuration_.captures_audio) return {};
  auto monitor = default_monitor();
  if (!monitor) return std::unexpected(monitor.error());

  // The channel count is narrowed to 8 bits; create() already capped it at PA_CHANNELS_MAX, which
  // fits.
  audio::pulse::RecordStream::Request request{
      "Norvane system audio",
      {PA_SAMPLE_FLOAT32NE, configuration_.sample_rate,
       static_cast<std::uint8_t>(configuration_.channel_count)}};
  request.device = monitor->c_str();
  request.on_read = &PulseCaptureStream::on_read;
  request.reader = this;
  request.fragment = configuration_.audio_delivery_interval;
  if (auto opened = stream_.open(request); !opened) return opened;
  // Follow the default output when it changes during capture.
  stream_.on_server_change([this](pa_context* c, const pa_server_info& info) {
    if (info.default_sink_name == nullptr) return;
    if (pa_operation* op = pa_context_get_sink_info_by_name(
            c, info.default_sink_name, &PulseCaptureStream::on_sink_info, this)) {
      pa_operation_unref(op);
    }
  });
  return {};
}

Status PulseCaptureStream::stop_capture() {
  Connection::Lock lock(connection_);
  const bool running = stream_.get() != nullptr;
  // Closed even while it waits to be opened again on a server that came back.
  stream_.close();
  // For an audio-less configuration stopping always succeeds, since start_capture never opened a
  // stream.
  if (!running && configuration_.captures_audio) {
    return std::unexpected(std::string("the capture is not running"));
  }
  return {};
}

// Peeks and drops fragments until the announced byte count is used up. For example, readable 4096
// with two 2048-byte fragments gives two passes, unread reaching 0, and no third peek; readable 0
// means peek until nothing is left.
void PulseCaptureStream::on_read(pa_stream* s, size_t readable, void* p) {
  auto* self = static_cast<PulseCaptureStream*>(p);
  // Up to what the library said is readable: no last call to find nothing.
  for (std::size_t unread = readable > 0 ? readable : SIZE_MAX; unread > 0;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    unread -= std::min(unread, bytes);
    // A hole (data == nullptr) carries no samples and is skipped.
    if (data != nullptr && self->audio_output_ != nullptr) {
      // The buffer points into the peeked data and is valid only for this call, before the drop
      // below.
      const FragmentBuffer buffer(self->configuration_.channel_count, data, bytes);
      self->audio_output_->did_output_sample_buffer(buffer, OutputType::Audio);
    }
    pa_stream_drop(s);
  }
}

void PulseCaptureStream::on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* p) {
  // The end-of-list call and a missing entry change nothing.
  if (eol != 0 || info == nullptr) return;
  static_cast<PulseCaptureStream*>(p)->stream_.move_to(info->monitor_source_name);
}

}  // namespace pulse

namespace {

class LinuxCaptureSystem final : public CaptureSystem {
 public:
  std::expected<ShareableContent, std::string> current_shareable_content() override {
    // Over SSH, in a service or on a Wayland session without X there is no
    // display to list, yet the default output can still be recorded: one
    // stand-in entry lets the system-audio source start anyway.
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. The single entry is a default Display, with id and size
    // all zero.
    if (name == nullptr || *name == '\0') return ShareableContent{{Display{}}};
    return x11::query_displays();
  }
  std::expected<std::unique_ptr<Stream>, std::string> create_stream(
      const ContentFilter&, const StreamConfiguration& configuration) override {
    // Audio comes from the default output whatever the display.
    auto stream = pulse::PulseCaptureStream::create(configuration);
    if (!stream) return std::unexpected(stream.error());
    return std::unique_ptr<Stream>(std::move(*stream));
  }
};

}  // namespace

CaptureSystem& system_capture() {
  // A function-local static: built once, on the first call, and shared by every caller.
  static LinuxCaptureSystem system;
  return system;
}

}  // namespace norvane::platform::capture
