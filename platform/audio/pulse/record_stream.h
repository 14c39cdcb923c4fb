#pragma once

// What the microphone and the system-audio captures share on the sound server:
// a record stream delivered in fragments of a chosen length (10 ms unless
// asked otherwise), one diagnostic line when it fails or the server goes away,
// the same stream opened again (running or corked as it was) once the server
// is back, and following the default device when the user changes it during
// capture.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "platform/audio/pulse/pulse_connection.h"

namespace norvane::platform::audio::pulse {

class RecordStream {
 public:
  struct Request {
    const char* name;  // stream and media name shown by the server
    pa_sample_spec spec;
    pa_proplist* properties = nullptr;  // extra properties, borrowed
    const char* device = nullptr;       // nothing: the server's default source
    pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY;
    pa_stream_request_cb_t on_read = nullptr;
    void* reader = nullptr;
    // How much audio the server gathers before it hands it over: the
    // stream's latency, and one wake-up of the reader per fragment at most.
    std::chrono::milliseconds fragment{10};
  };

  // `subject` names the capture in diagnostics ("microphone"). Must be built
  // before `connection` connects: it watches for the connection's loss.
  RecordStream(Connection& connection, std::string subject);
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;
  ~RecordStream();

  // Both with the loop lock held. open() returns once the stream is ready;
  // the error is the server's description.
  std::expected<void, std::string> open(const Request& request);
  void close();
  // Whether the stream records (uncorked): what it goes back to when it is
  // opened again on a new connection. Loop lock held.
  void set_running(bool running) { running_ = running; }

  pa_stream* get() const { return stream_; }
  bool ready() const;
  // The source the stream records from, empty when unknown.
  std::string_view device() const;
  // Moves the stream to `source` (loop thread).
  void move_to(const char* source);

  // On every server change (default device switched), on the loop thread,
  // while the stream is open.
  void on_server_change(std::function<void(pa_context*, const pa_server_info&)> handler);

 private:
  static void on_state(pa_stream* s, void* self);
  static void on_subscribe(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                           void* self);
  static void on_server_info(pa_context* c, const pa_server_info* info, void* self);
  void report_once(const std::string& line);
  // Creates and connects the stream on the connection's current context.
  std::expected<void, std::string> connect_stream();
  void watch_server();
  void reopen();  // loop thread, after the connection came back
  void open_again();
  void retry_later(const std::string& reason);

  Connection& connection_;
  std::string subject_;
  pa_stream* stream_ = nullptr;
  // The request as given to open(), kept to open the stream again.
  std::string name_;
  std::string device_;
  bool default_device_ = true;
  pa_sample_spec spec_{};
  pa_proplist* properties_ = nullptr;
  pa_stream_flags_t flags_ = PA_STREAM_NOFLAGS;
  std::chrono::milliseconds fragment_{10};
  pa_stream_request_cb_t on_read_ = nullptr;
  void* reader_ = nullptr;
  bool running_ = false;
  bool reopening_ = false;
  bool wanted_ = false;  // opened and not closed since
  int attempts_ = 0;
  pa_time_event* retry_ = nullptr;
  std::function<void(pa_context*, const pa_server_info&)> server_change_;
  std::atomic<bool> reported_{false};
};

}  // namespace norvane::platform::audio::pulse
