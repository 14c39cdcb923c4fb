#include "platform/capture/pulse/pulse_capture.h"

#include "platform/capture/x11/x_displays.h"

#include <string_view>

namespace norvane::platform::capture {
namespace pulse {
namespace {

using audio::pulse::Connection;
using audio::pulse::diagnostic;

// One delivered fragment of the record stream: a single interleaved buffer.
class FragmentBuffer final : public SampleBuffer {
 public:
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
    : configuration_(configuration) {
  connection_.on_lost([this](const std::string& reason) {
    report_once("system audio capture lost the sound server: " + reason);
  });
}

std::expected<std::unique_ptr<PulseCaptureStream>, std::string> PulseCaptureStream::create(
    const StreamConfiguration& configuration) {
  if (configuration.captures_audio &&
      (configuration.channel_count == 0 || configuration.channel_count > PA_CHANNELS_MAX ||
       configuration.sample_rate == 0 || configuration.sample_rate > PA_RATE_MAX)) {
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
    Connection::Lock lock(connection_);
    close_stream();
  }
  connection_.disconnect();
  audio_output_.reset();
}

void PulseCaptureStream::report_once(const std::string& line) {
  if (!reported_.exchange(true)) diagnostic(line);
}

Status PulseCaptureStream::add_stream_output(std::unique_ptr<StreamOutput> output,
                                             OutputType type) {
  if (output == nullptr) return std::unexpected(std::string("no output given"));
  if (type != OutputType::Audio) {
    return std::unexpected(std::string("only audio output is supported"));
  }
  Connection::Lock lock(connection_);
  if (audio_output_ != nullptr) {
    return std::unexpected(std::string("an audio output is already registered"));
  }
  audio_output_ = std::move(output);
  return {};
}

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
  auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* p) {
    auto* q = static_cast<Query*>(p);
    if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
      q->monitor = info->monitor_source_name;
    }
    if (eol != 0) q->connection->signal();
  };
  connection_.wait(
      pa_context_get_sink_info_by_name(connection_.context(), query.sink.c_str(), on_sink, &query));
  if (query.monitor.empty()) {
    return std::unexpected("the default output " + query.sink + " has no monitor");
  }
  return query.monitor;
}

Status PulseCaptureStream::start_capture() {
  Connection::Lock lock(connection_);
  if (stream_ != nullptr) return std::unexpected(std::string("the capture is already running"));
  if (!connection_.connected()) {
    return std::unexpected("the sound server connection is lost: " + connection_.last_error());
  }
  if (!configuration_.captures_audio) return {};
  auto monitor = default_monitor();
  if (!monitor) return std::unexpected(monitor.error());

  pa_context* context = connection_.context();
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, configuration_.sample_rate,
                            static_cast<std::uint8_t>(configuration_.channel_count)};
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Norvane system audio");
  stream_ = pa_stream_new_with_proplist(context, "Norvane system audio", &spec, nullptr, props);
  pa_proplist_free(props);
  if (stream_ == nullptr)
    return std::unexpected(std::string(pa_strerror(pa_context_errno(context))));
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* p) { static_cast<Connection*>(p)->signal(); }, &connection_);
  if (pa_stream_connect_record(stream_, monitor->c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    std::string error = pa_strerror(pa_context_errno(context));
    close_stream();
    return std::unexpected(error);
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      std::string error = pa_strerror(pa_context_errno(context));
      close_stream();
      return std::unexpected(error);
    }
    pa_threaded_mainloop_wait(connection_.loop());
  }
  pa_stream_set_state_callback(stream_, &PulseCaptureStream::on_stream_state, this);
  pa_stream_set_read_callback(stream_, &PulseCaptureStream::on_read, this);
  // Follow the default output when it changes during capture.
  pa_context_set_subscribe_callback(context, &PulseCaptureStream::on_subscribe, this);
  if (pa_operation* op =
          pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
  return {};
}

Status PulseCaptureStream::stop_capture() {
  Connection::Lock lock(connection_);
  if (stream_ == nullptr && configuration_.captures_audio) {
    return std::unexpected(std::string("the capture is not running"));
  }
  close_stream();
  return {};
}

void PulseCaptureStream::close_stream() {
  if (connection_.context() != nullptr) {
    pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
  }
  if (stream_ == nullptr) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseCaptureStream::on_read(pa_stream* s, size_t, void* p) {
  auto* self = static_cast<PulseCaptureStream*>(p);
  for (;;) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (data == nullptr) carries no samples and is skipped.
    if (data != nullptr && self->audio_output_ != nullptr) {
      const FragmentBuffer buffer(self->configuration_.channel_count, data, bytes);
      self->audio_output_->did_output_sample_buffer(buffer, OutputType::Audio);
    }
    pa_stream_drop(s);
  }
}

void PulseCaptureStream::on_stream_state(pa_stream* s, void* p) {
  auto* self = static_cast<PulseCaptureStream*>(p);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) {
    pa_context* c = self->connection_.context();
    const std::string reason = pa_strerror(pa_context_errno(c));
    self->report_once(PA_CONTEXT_IS_GOOD(pa_context_get_state(c))
                          ? "system audio capture stopped: " + reason
                          : "system audio capture lost the sound server: " + reason);
  }
  self->connection_.signal();
}

void PulseCaptureStream::on_subscribe(pa_context* c, pa_subscription_event_type_t type, uint32_t,
                                      void* p) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
  if (pa_operation* op = pa_context_get_server_info(c, &PulseCaptureStream::on_server_info, p)) {
    pa_operation_unref(op);
  }
}

void PulseCaptureStream::on_server_info(pa_context* c, const pa_server_info* info, void* p) {
  if (info == nullptr || info->default_sink_name == nullptr) return;
  if (pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name,
                                                          &PulseCaptureStream::on_sink_info, p)) {
    pa_operation_unref(op);
  }
}

void PulseCaptureStream::on_sink_info(pa_context* c, const pa_sink_info* info, int eol, void* p) {
  auto* self = static_cast<PulseCaptureStream*>(p);
  if (eol != 0 || info == nullptr || info->monitor_source_name == nullptr ||
      self->stream_ == nullptr || pa_stream_get_state(self->stream_) != PA_STREAM_READY) {
    return;
  }
  const char* current = pa_stream_get_device_name(self->stream_);
  if (current != nullptr && std::string_view(current) == info->monitor_source_name) return;
  if (pa_operation* op = pa_context_move_source_output_by_name(
          c, pa_stream_get_index(self->stream_), info->monitor_source_name, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
}

}  // namespace pulse

namespace {

class LinuxCaptureSystem final : public CaptureSystem {
 public:
  std::expected<ShareableContent, std::string> current_shareable_content() override {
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
  static LinuxCaptureSystem system;
  return system;
}

}  // namespace norvane::platform::capture
