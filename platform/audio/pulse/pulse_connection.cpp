#include "platform/audio/pulse/pulse_connection.h"

#include <cstdio>

namespace norvane::platform::audio::pulse {

Connection::~Connection() { disconnect(); }

void Connection::on_state(pa_context* c, void* self_ptr) {
  auto* self = static_cast<Connection*>(self_ptr);
  const pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) self->ready_.store(true, std::memory_order_release);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    const bool was_ready = self->ready_.exchange(false, std::memory_order_acq_rel);
    if (was_ready && !self->closing_ && !self->lost_reported_ && self->lost_handler_) {
      self->lost_reported_ = true;
      self->lost_handler_(pa_strerror(pa_context_errno(c)));
    }
  }
  pa_threaded_mainloop_signal(self->loop_, 0);
}

std::expected<void, std::string> Connection::connect(const char* client_name) {
  if (loop_ != nullptr) return {};
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return std::unexpected(std::string("cannot create the sound server loop"));
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, client_name);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.norvane.desktop");
  context_ = pa_context_new_with_proplist(api, client_name, props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return std::unexpected(std::string("cannot create a sound server context"));
  }
  pa_context_set_state_callback(context_, &Connection::on_state, this);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_context_unref(context_);
    context_ = nullptr;
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return std::unexpected(std::string("cannot start the sound server loop"));
  }

  std::string error;
  {
    Lock lock(*this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = pa_strerror(pa_context_errno(context_));
    } else {
      for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
          error = pa_strerror(pa_context_errno(context_));
          break;
        }
        pa_threaded_mainloop_wait(loop_);
      }
    }
  }
  if (!error.empty()) {
    disconnect();
    return std::unexpected("cannot connect to the sound server: " + error);
  }
  return {};
}

void Connection::disconnect() {
  if (loop_ == nullptr) return;
  {
    Lock lock(*this);
    closing_ = true;
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
  }
  pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) pa_context_unref(context_);
  context_ = nullptr;
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  ready_.store(false);
}

bool Connection::connected() const {
  return context_ != nullptr && ready_.load(std::memory_order_acquire);
}

bool Connection::in_loop_thread() const {
  return loop_ != nullptr && pa_threaded_mainloop_in_thread(loop_) != 0;
}

bool Connection::wait(pa_operation* op) {
  if (op == nullptr) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!connected()) {
      pa_operation_cancel(op);
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

void Connection::signal() { pa_threaded_mainloop_signal(loop_, 0); }

std::string Connection::last_error() const {
  return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "not connected";
}

void diagnostic(const std::string& line) {
  std::fprintf(stderr, "Norvane: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace norvane::platform::audio::pulse
