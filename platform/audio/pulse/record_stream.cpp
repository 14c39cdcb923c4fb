#include "platform/audio/pulse/record_stream.h"

#include <algorithm>

namespace norvane::platform::audio::pulse {

RecordStream::RecordStream(Connection& connection, std::string subject)
    : connection_(connection), subject_(std::move(subject)) {
  connection_.on_lost([this](const std::string& reason) {
    report_once(subject_ + " capture lost the sound server: " + reason);
  });
}

void RecordStream::report_once(const std::string& line) {
  if (!reported_.exchange(true)) diagnostic(line);
}

std::expected<void, std::string> RecordStream::open(const Request& request) {
  if (!connection_.connected()) {
    return std::unexpected("cannot connect to the sound server: " + connection_.last_error());
  }
  pa_context* context = connection_.context();
  pa_proplist* props = pa_proplist_new();
  if (request.properties != nullptr)
    pa_proplist_update(props, PA_UPDATE_REPLACE, request.properties);
  pa_proplist_sets(props, PA_PROP_MEDIA_NAME, request.name);
  stream_ = pa_stream_new_with_proplist(context, request.name, &request.spec, nullptr, props);
  pa_proplist_free(props);
  if (stream_ == nullptr)
    return std::unexpected(std::string(pa_strerror(pa_context_errno(context))));

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  const auto fragment = std::max(request.fragment, std::chrono::milliseconds(1));
  attr.fragsize = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(fragment.count()) * PA_USEC_PER_MSEC, &request.spec));
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* p) { static_cast<Connection*>(p)->signal(); }, &connection_);
  if (pa_stream_connect_record(stream_, request.device, &attr, request.flags) < 0) {
    std::string error = pa_strerror(pa_context_errno(context));
    close();
    return std::unexpected(error);
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      std::string error = pa_strerror(pa_context_errno(context));
      close();
      return std::unexpected(error);
    }
    pa_threaded_mainloop_wait(connection_.loop());
  }
  pa_stream_set_state_callback(stream_, &RecordStream::on_state, this);
  pa_stream_set_read_callback(stream_, request.on_read, request.reader);
  pa_context_set_subscribe_callback(context, &RecordStream::on_subscribe, this);
  if (pa_operation* op =
          pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
  return {};
}

void RecordStream::close() {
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

bool RecordStream::ready() const {
  return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

std::string_view RecordStream::device() const {
  const char* name = stream_ != nullptr ? pa_stream_get_device_name(stream_) : nullptr;
  return name != nullptr ? name : "";
}

void RecordStream::move_to(const char* source) {
  if (!ready() || source == nullptr || device() == source) return;
  if (pa_operation* op = pa_context_move_source_output_by_name(
          connection_.context(), pa_stream_get_index(stream_), source, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
}

void RecordStream::on_server_change(
    std::function<void(pa_context*, const pa_server_info&)> handler) {
  server_change_ = std::move(handler);
}

void RecordStream::on_state(pa_stream* s, void* p) {
  auto* self = static_cast<RecordStream*>(p);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) {
    pa_context* c = self->connection_.context();
    const std::string reason = pa_strerror(pa_context_errno(c));
    self->report_once(PA_CONTEXT_IS_GOOD(pa_context_get_state(c))
                          ? self->subject_ + " capture stopped: " + reason
                          : self->subject_ + " capture lost the sound server: " + reason);
  }
  self->connection_.signal();
}

void RecordStream::on_subscribe(pa_context* c, pa_subscription_event_type_t type, uint32_t,
                                void* p) {
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
  if (pa_operation* op = pa_context_get_server_info(c, &RecordStream::on_server_info, p)) {
    pa_operation_unref(op);
  }
}

void RecordStream::on_server_info(pa_context* c, const pa_server_info* info, void* p) {
  auto* self = static_cast<RecordStream*>(p);
  if (info == nullptr || !self->ready() || !self->server_change_) return;
  self->server_change_(c, *info);
}

}  // namespace norvane::platform::audio::pulse
