/*
 * Opens a server record stream from a Request, keeps a copy of that request, and builds the stream
 * again from the copy whenever the connection comes back. open() connects, then blocks on the
 * connection's signal until the stream is ready, swaps in on_state and subscribes to server
 * events; default-device changes reach the registered handler only while the stream is ready.
 * After a restore, open_again() reconnects without waiting, and on_state either finishes the
 * reopening or schedules another try. close() clears wanted_, so pending retries and later
 * restores do nothing.
 */
#include "platform/audio/pulse/record_stream.h"

#include <algorithm>
#include <utility>

namespace norvane::platform::audio::pulse {

RecordStream::RecordStream(Connection& connection, std::string subject)
    : connection_(connection), subject_(std::move(subject)) {
  // Loss goes through report_once, so a stream failure and the connection loss for the same event
  // give a single line until a successful reopen resets reported_.
  connection_.on_lost([this](const std::string& reason) {
    report_once(subject_ + " capture lost the sound server: " + reason);
  });
  connection_.on_restored([this] { reopen(); });
}

RecordStream::~RecordStream() {
  if (properties_ != nullptr) pa_proplist_free(properties_);
}

void RecordStream::report_once(const std::string& line) {
  // The exchange lets only the first caller since the last reset print; later callers see true and
  // stay silent.
  if (!reported_.exchange(true)) diagnostic(line);
}

std::expected<void, std::string> RecordStream::open(const Request& request) {
  if (!connection_.connected()) {
    return std::unexpected("cannot connect to the sound server: " + connection_.last_error());
  }
  name_ = request.name;
  // A null device selects the default source; connect_stream decides from this flag rather than
  // from device_, so a reopened stream also follows the default.
  default_device_ = request.device == nullptr;
  device_ = default_device_ ? "" : request.device;
  spec_ = request.spec;
  // The borrowed request.properties are copied into an owned list, because reopening needs them
  // after open() has returned; that list is freed here or in the destructor.
  if (properties_ != nullptr) pa_proplist_free(properties_);
  properties_ = pa_proplist_new();
  if (request.properties != nullptr)
    pa_proplist_update(properties_, PA_UPDATE_REPLACE, request.properties);
  pa_proplist_sets(properties_, PA_PROP_MEDIA_NAME, request.name);
  flags_ = request.flags;
  // Fragments below 1 ms are raised to 1 ms, so fragsize never comes from a zero or negative
  // duration.
  fragment_ = std::max(request.fragment, std::chrono::milliseconds(1));
  on_read_ = request.on_read;
  reader_ = request.reader;
  running_ = (request.flags & PA_STREAM_START_CORKED) == 0;

  // A connect failure returns before wanted_ is set, so a restore cannot try to reopen a stream
  // that never opened.
  if (auto connected = connect_stream(); !connected) return connected;
  wanted_ = true;
  pa_context* context = connection_.context();
  // The temporary state callback from connect_stream signals the connection on each change; any
  // state that is not good closes the stream and returns the context's error.
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      std::string error = pa_strerror(pa_context_errno(context));
      close();
      return std::unexpected(error);
    }
    connection_.wait_for_signal();
  }
  // on_state replaces the temporary callback only after READY, so its reopen and failure handling
  // never runs during the first open.
  pa_stream_set_state_callback(stream_, &RecordStream::on_state, this);
  pa_stream_set_read_callback(stream_, on_read_, reader_);
  watch_server();
  return {};
}

std::expected<void, std::string> RecordStream::connect_stream() {
  pa_context* context = connection_.context();
  stream_ = pa_stream_new_with_proplist(context, name_.c_str(), &spec_, nullptr, properties_);
  if (stream_ == nullptr)
    return std::unexpected(std::string(pa_strerror(pa_context_errno(context))));

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // Example: 10 ms at 48000 Hz with one float32 channel is 480 frames of 4 bytes, 1920 bytes per
  // fragment.
  attr.fragsize = static_cast<std::uint32_t>(
      pa_usec_to_bytes(static_cast<pa_usec_t>(fragment_.count()) * PA_USEC_PER_MSEC, &spec_));
  // These fields are left for the server to choose (-1); only maxlength and fragsize matter for
  // recording.
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* p) { static_cast<Connection*>(p)->signal(); }, &connection_);
  // The corked state comes from running_, not from the original flags, so a reopened stream
  // resumes as set_running last left it.
  const auto flags = static_cast<pa_stream_flags_t>(running_ ? flags_ & ~PA_STREAM_START_CORKED
                                                             : flags_ | PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(stream_, default_device_ ? nullptr : device_.c_str(), &attr, flags) <
      0) {
    std::string error = pa_strerror(pa_context_errno(context));
    // The callback is detached before the unref, so the dropped stream raises no more signals.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    return std::unexpected(error);
  }
  return {};
}

void RecordStream::watch_server() {
  pa_context* context = connection_.context();
  pa_context_set_subscribe_callback(context, &RecordStream::on_subscribe, this);
  if (pa_operation* op =
          pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
}

// The old stream died with the old connection; the new one records from the
// same device, or follows the default one as the first did.
void RecordStream::reopen() {
  attempts_ = 0;
  open_again();
}

void RecordStream::open_again() {
  if (!wanted_ || !connection_.connected()) return;  // closed, or lost again meanwhile
  // The old stream is detached before it is disconnected, so its final state changes never reach
  // on_state as if they came from the new stream.
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (auto connected = connect_stream(); !connected) {
    retry_later(connected.error());
    return;
  }
  // No wait here on the loop thread: on_state sees reopening_ and completes the reopen when READY
  // or FAILED arrives.
  reopening_ = true;
  pa_stream_set_state_callback(stream_, &RecordStream::on_state, this);
  pa_stream_set_read_callback(stream_, on_read_, reader_);
}

// A server that has just come back may not list its devices yet: the stream
// is tried again for a while before giving up.
void RecordStream::retry_later(const std::string& reason) {
  constexpr int kAttempts = 20;
  constexpr pa_usec_t kPeriod = 500 * PA_USEC_PER_MSEC;
  // After 20 tries, 500 ms apart (about 10 s), it gives up with one line; reopen() resets the
  // count on the next restore.
  if (attempts_ >= kAttempts) {
    diagnostic(subject_ + " capture could not be opened again: " + reason);
    return;
  }
  ++attempts_;
  pa_mainloop_api* api = connection_.api();
  struct timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, kPeriod);
  // A single timer event is reused, so at most one retry is pending.
  if (retry_ != nullptr) {
    api->time_restart(retry_, &when);
    return;
  }
  retry_ = api->time_new(
      api, &when,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* p) {
        static_cast<RecordStream*>(p)->open_again();
      },
      this);
}

void RecordStream::close() {
  wanted_ = false;
  reopening_ = false;
  // The timer is freed so that a pending open_again cannot fire after close.
  if (retry_ != nullptr) {
    pa_mainloop_api* api = connection_.api();
    api->time_free(retry_);
    retry_ = nullptr;
  }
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
  // Nothing is done if the stream is not ready, the source is null, or the stream already records
  // from that source.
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
  // reopening_ is set only by open_again, so the first READY reached in open() logs nothing.
  if (pa_stream_get_state(s) == PA_STREAM_READY && self->reopening_) {
    self->reopening_ = false;
    // Clearing reported_ lets the next loss be reported again.
    self->reported_.store(false);
    diagnostic(self->subject_ + " capture is back on the sound server");
    self->watch_server();
    // The default device may differ on the new server: follow it now.
    if (pa_operation* op = pa_context_get_server_info(self->connection_.context(),
                                                      &RecordStream::on_server_info, self)) {
      pa_operation_unref(op);
    }
  }
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) {
    pa_context* c = self->connection_.context();
    const std::string reason = pa_strerror(pa_context_errno(c));
    // A context that is still good means only the stream failed; otherwise the whole server went
    // away.
    self->report_once(PA_CONTEXT_IS_GOOD(pa_context_get_state(c))
                          ? self->subject_ + " capture stopped: " + reason
                          : self->subject_ + " capture lost the sound server: " + reason);
    // It retries only a failed reopen while the context is good; if the context is gone,
    // on_restored triggers reopen again.
    if (std::exchange(self->reopening_, false) && PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) {
      self->retry_later(reason);
    }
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
  // A null info (error), a stream that is not ready, or a missing handler ends the call here.
  if (info == nullptr || !self->ready() || !self->server_change_) return;
  self->server_change_(c, *info);
}

}  // namespace norvane::platform::audio::pulse
