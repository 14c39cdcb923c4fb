#pragma once

// A sound-server main loop on a thread of its own, locked the way libpulse's
// threaded loop is: the loop holds the lock except while it polls, and other
// threads take it to call into the server. Unlike that loop it can be told to
// look at the server less often: a capture whose audio only goes to a file
// then picks up several blocks per wake-up, while the server keeps sending
// each block as soon as it has it, so nothing waits on the server's side.
//
// Threads other than the loop's own hold the lock through Hold; while any of
// them holds or waits for it, the loop does not sleep between looks.

#include <pulse/mainloop.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace norvane::platform::audio::pulse {

class LoopThread {
 public:
  // Nullptr when the loop cannot be made.
  static std::unique_ptr<LoopThread> create();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;
  ~LoopThread();  // stops the thread first; never from the loop thread

  bool start();
  // Lock not held; never from the loop thread.
  void stop();

  pa_mainloop_api* api() const { return pa_mainloop_get_api(loop_); }
  bool in_thread() const { return std::this_thread::get_id() == id_.load(); }

  // The loop lock, for any thread but the loop's own (which holds it already
  // in every callback).
  class Hold {
   public:
    explicit Hold(LoopThread& loop);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    LoopThread& loop_;
  };

  // With the lock held: sleeps until signal().
  void wait();
  // Wakes every thread in wait().
  void signal() { cond_.notify_all(); }

  // The shortest time between two looks at the server; zero: as soon as
  // anything arrives.
  void set_wake_interval(std::chrono::milliseconds interval) {
    interval_us_.store(std::chrono::microseconds(interval).count(), std::memory_order_relaxed);
  }

 private:
  using Clock = std::chrono::steady_clock;
  explicit LoopThread(pa_mainloop* loop) : loop_(loop) {}
  static int poll(struct pollfd* fds, unsigned long count, int timeout_ms, void* self);
  void want();
  void unwant();

  pa_mainloop* loop_;
  std::recursive_mutex mutex_;
  std::condition_variable_any cond_;
  std::thread thread_;
  std::atomic<std::thread::id> id_{};

  std::atomic<std::int64_t> interval_us_{0};
  std::mutex pace_mutex_;
  std::condition_variable pace_cond_;
  int wanted_ = 0;             // under pace_mutex_
  Clock::time_point woken_{};  // when the loop last came out of a sleep
};

}  // namespace norvane::platform::audio::pulse
