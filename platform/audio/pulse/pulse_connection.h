#pragma once

// A sound-server connection on a main loop of its own thread, shared by the
// Linux input units, the device queries and the system-audio capture.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/pulse/loop_thread.h"

namespace norvane::platform::audio::pulse {

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Starts the loop and connects; the error is the server's description.
  std::expected<void, std::string> connect(const char* client_name);
  void disconnect();

  bool connected() const;
  // Between connect() and disconnect().
  pa_mainloop_api* api() const { return loop_->api(); }
  pa_context* context() const { return context_; }
  bool in_loop_thread() const;

  // How long the loop may leave what the server sent waiting before it
  // picks it up (see LoopThread); zero, the default, picks it up at once.
  void set_wake_interval(std::chrono::milliseconds interval);

  // Called once, on the loop thread, when an established connection dies.
  // Must be set before connect().
  void on_lost(std::function<void(const std::string& reason)> handler) {
    lost_handler_ = std::move(handler);
  }
  // With this set, a lost connection is tried again every half second on the
  // loop thread until the server is back or disconnect() is called; the
  // handler then runs on the loop thread with the new context in place.
  // Must be set before connect().
  void on_restored(std::function<void()> handler) { restored_handler_ = std::move(handler); }

  // Waits for `op` with the loop lock held; false when the server refused it.
  bool wait(pa_operation* op);
  // With the loop lock held: sleeps until a callback calls signal().
  void wait_for_signal();
  // Wakes whoever waits in wait(); callbacks call it when they are done.
  void signal();
  std::string last_error() const;

  class Lock {
   public:
    explicit Lock(const Connection& c) {
      if (c.loop_ != nullptr) hold_.emplace(*c.loop_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::optional<LoopThread::Hold> hold_;
  };

 private:
  static void on_state(pa_context* c, void* self);
  static void on_pending_state(pa_context* c, void* self);
  static void on_retry(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                       void* self);
  pa_context* new_context();
  void schedule_retry();  // loop thread
  void drop_pending();    // loop thread

  std::string client_name_;
  std::unique_ptr<LoopThread> loop_;
  std::chrono::milliseconds wake_interval_{0};
  pa_context* context_ = nullptr;
  pa_context* pending_ = nullptr;  // a reconnection under way
  pa_time_event* retry_ = nullptr;
  std::atomic<bool> ready_{false};
  bool closing_ = false;
  bool lost_reported_ = false;
  std::function<void(const std::string&)> lost_handler_;
  std::function<void()> restored_handler_;
};

// One "Norvane: " line on standard error.
void diagnostic(const std::string& line);

}  // namespace norvane::platform::audio::pulse
