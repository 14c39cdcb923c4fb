/*
 * Keeps one context to the sound server on a LoopThread, and can replace it after the server goes
 * away. connect creates and starts the loop and blocks until the context is ready. The state
 * callback then tracks readiness in ready_ and reports each loss once; with a restore handler set,
 * it also starts a retry timer. Each retry makes a fresh pending context, which is swapped in for
 * the dead one once it becomes ready. Callers hold Lock around every use of the context and sleep
 * in wait, which the callbacks end through signal.
 */
#include "platform/audio/pulse/pulse_connection.h"

#include <cstdio>
#include <utility>

namespace norvane::platform::audio::pulse {
namespace {

// How often a lost server is looked for again: a restarting server is back
// within a second or two, and a refused connection costs next to nothing.
constexpr pa_usec_t kRetryPeriod = 500 * PA_USEC_PER_MSEC;

}  // namespace

Connection::~Connection() { disconnect(); }

pa_context* Connection::new_context() {
  pa_mainloop_api* api = loop_->api();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, client_name_.c_str());
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.norvane.desktop");
  pa_context* context = pa_context_new_with_proplist(api, client_name_.c_str(), props);
  pa_proplist_free(props);
  return context;
}

void Connection::on_state(pa_context* c, void* self_ptr) {
  auto* self = static_cast<Connection*>(self_ptr);
  const pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) self->ready_.store(true, std::memory_order_release);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
    // The exchange makes only the first failure of a ready context count; a context that fails
    // while connecting was never ready, so connect reports that failure itself and no handler
    // runs.
    const bool was_ready = self->ready_.exchange(false, std::memory_order_acq_rel);
    if (was_ready && !self->closing_ && !self->lost_reported_ && self->lost_handler_) {
      self->lost_reported_ = true;
      self->lost_handler_(pa_strerror(pa_context_errno(c)));
    }
    if (was_ready && !self->closing_ && self->restored_handler_) self->schedule_retry();
  }
  // Every state change wakes waiters, so connect sees a ready or failed state and wait sees the
  // connection drop.
  self->loop_->signal();
}

void Connection::schedule_retry() {
  pa_mainloop_api* api = loop_->api();
  struct timeval when {};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, kRetryPeriod);
  // One timer serves every retry: it is made on the first and re-armed afterwards.
  if (retry_ == nullptr) {
    retry_ = api->time_new(api, &when, &Connection::on_retry, this);
  } else {
    api->time_restart(retry_, &when);
  }
}

void Connection::drop_pending() {
  if (pending_ == nullptr) return;
  pa_context_set_state_callback(pending_, nullptr, nullptr);
  pa_context_disconnect(pending_);
  pa_context_unref(pending_);
  pending_ = nullptr;
}

// A new context each time: a failed one cannot connect again.
void Connection::on_retry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* p) {
  auto* self = static_cast<Connection*>(p);
  if (self->closing_) return;
  self->drop_pending();
  self->pending_ = self->new_context();
  // A context that cannot even be made is tried again after another period rather than given up.
  if (self->pending_ == nullptr) {
    self->schedule_retry();
    return;
  }
  pa_context_set_state_callback(self->pending_, &Connection::on_pending_state, self);
  if (pa_context_connect(self->pending_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    self->schedule_retry();
  }
}

void Connection::on_pending_state(pa_context* c, void* p) {
  auto* self = static_cast<Connection*>(p);
  // Callbacks from a context that is no longer the pending one, or that arrive after disconnect
  // has begun, are ignored.
  if (c != self->pending_ || self->closing_) return;
  const pa_context_state_t state = pa_context_get_state(c);
  if (state == PA_CONTEXT_READY) {
    // The pending context becomes current; old is the dead context it replaces, or nullptr.
    pa_context* old = std::exchange(self->context_, std::exchange(self->pending_, nullptr));
    pa_context_set_state_callback(self->context_, &Connection::on_state, self);
    self->lost_reported_ = false;
    self->ready_.store(true, std::memory_order_release);
    // The owners drop what they held on the old context before it goes.
    self->restored_handler_();
    // Its callbacks are cleared before the last reference goes, so nothing calls back into this
    // object for it.
    if (old != nullptr) {
      pa_context_set_state_callback(old, nullptr, nullptr);
      pa_context_set_subscribe_callback(old, nullptr, nullptr);
      pa_context_unref(old);
    }
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    // Freed at the next attempt, outside its own callback.
    self->schedule_retry();
  }
  self->loop_->signal();
}

std::expected<void, std::string> Connection::connect(const char* client_name) {
  // A second call does nothing, even if the server has since gone; disconnect must come first to
  // start over.
  if (loop_ != nullptr) return {};
  loop_ = LoopThread::create();
  if (loop_ == nullptr) return std::unexpected(std::string("cannot create the sound server loop"));
  // A wake interval set before connect reaches the new loop here.
  loop_->set_wake_interval(wake_interval_);
  client_name_ = client_name;
  closing_ = false;
  lost_reported_ = false;
  context_ = new_context();
  if (context_ == nullptr) {
    loop_.reset();
    return std::unexpected(std::string("cannot create a sound server context"));
  }
  // Set before the loop thread starts, so no state change goes unseen.
  pa_context_set_state_callback(context_, &Connection::on_state, this);
  if (!loop_->start()) {
    pa_context_unref(context_);
    context_ = nullptr;
    loop_.reset();
    return std::unexpected(std::string("cannot start the sound server loop"));
  }

  std::string error;
  {
    // With the lock held the loop cannot run callbacks. loop_->wait releases the lock while it
    // sleeps, and on_state signals each change, so the loop ends on READY or on the first bad
    // state. NOAUTOSPAWN leaves a server that is not running unstarted.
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
        loop_->wait();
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
    // Under the lock the timer is freed, and every context loses its callbacks and is
    // disconnected; closing_ makes any retry or pending callback still to come a no-op.
    Lock lock(*this);
    closing_ = true;
    if (retry_ != nullptr) {
      pa_mainloop_api* api = loop_->api();
      api->time_free(retry_);
      retry_ = nullptr;
    }
    if (pending_ != nullptr) {
      pa_context_set_state_callback(pending_, nullptr, nullptr);
      pa_context_disconnect(pending_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
  }
  // The thread is stopped outside the lock, since stop takes it itself, and the contexts are
  // unreferenced only afterwards, when no loop callback can still use them.
  loop_->stop();
  if (pending_ != nullptr) pa_context_unref(pending_);
  pending_ = nullptr;
  if (context_ != nullptr) pa_context_unref(context_);
  context_ = nullptr;
  loop_.reset();
  ready_.store(false);
}

bool Connection::connected() const {
  // The context may be set while ready_ is false, so both are checked.
  return context_ != nullptr && ready_.load(std::memory_order_acquire);
}

bool Connection::in_loop_thread() const { return loop_ != nullptr && loop_->in_thread(); }

void Connection::set_wake_interval(std::chrono::milliseconds interval) {
  wake_interval_ = interval;
  // Stored as well, since each connect makes a new loop and applies the stored interval to it.
  if (loop_ != nullptr) loop_->set_wake_interval(interval);
}

bool Connection::wait(pa_operation* op) {
  if (op == nullptr) return false;
  // The operation's callback signals when it is done; a lost connection also signals through
  // on_state, and the request is then cancelled instead of waited on forever.
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (!connected()) {
      pa_operation_cancel(op);
      break;
    }
    loop_->wait();
  }
  // A cancelled or refused operation is not DONE, so the answer is false; the reference is dropped
  // in every case but a null op.
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

void Connection::wait_for_signal() { loop_->wait(); }

void Connection::signal() { loop_->signal(); }

std::string Connection::last_error() const {
  return context_ != nullptr ? pa_strerror(pa_context_errno(context_)) : "not connected";
}

void diagnostic(const std::string& line) {
  std::fprintf(stderr, "Norvane: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace norvane::platform::audio::pulse
