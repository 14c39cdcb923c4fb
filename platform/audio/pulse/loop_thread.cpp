#include "platform/audio/pulse/loop_thread.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>

namespace norvane::platform::audio::pulse {

std::unique_ptr<LoopThread> LoopThread::create() {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return nullptr;
  std::unique_ptr<LoopThread> thread(new LoopThread(loop));
  pa_mainloop_set_poll_func(loop, &LoopThread::poll, thread.get());
  return thread;
}

LoopThread::~LoopThread() {
  stop();
  pa_mainloop_free(loop_);
}

bool LoopThread::start() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "pulse-loop");
      id_.store(std::this_thread::get_id());
      std::lock_guard lock(mutex_);
      int ignored = 0;
      pa_mainloop_run(loop_, &ignored);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LoopThread::stop() {
  if (!thread_.joinable()) return;
  {
    Hold hold(*this);
    pa_mainloop_quit(loop_, 0);
  }
  thread_.join();
  id_.store(std::thread::id{});
}

void LoopThread::want() {
  {
    std::lock_guard lock(pace_mutex_);
    ++wanted_;
  }
  pace_cond_.notify_one();
}

void LoopThread::unwant() {
  std::lock_guard lock(pace_mutex_);
  --wanted_;
}

LoopThread::Hold::Hold(LoopThread& loop) : loop_(loop) {
  loop_.want();
  loop_.mutex_.lock();
}

LoopThread::Hold::~Hold() {
  loop_.mutex_.unlock();
  loop_.unwant();
}

void LoopThread::wait() { cond_.wait(mutex_); }

// Runs between two rounds of the loop with its lock held; the lock is free
// while the loop sleeps. A paced loop goes on at once while anything is ready
// (the server's packets are read one per round), and before sleeping waits
// out the rest of its interval, unless another thread needs it.
int LoopThread::poll(struct pollfd* fds, unsigned long count, int timeout_ms, void* p) {
  auto* self = static_cast<LoopThread*>(p);
  self->mutex_.unlock();
  const std::chrono::microseconds interval(self->interval_us_.load(std::memory_order_relaxed));
  int ready = 0;
  if (interval.count() > 0 && timeout_ms != 0) {
    ready = ::poll(fds, count, 0);
    if (ready == 0) {
      const auto begun = Clock::now();
      {
        std::unique_lock lock(self->pace_mutex_);
        self->pace_cond_.wait_until(lock, self->woken_ + interval,
                                    [self] { return self->wanted_ > 0; });
      }
      if (timeout_ms > 0) {
        const auto slept =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
        timeout_ms = static_cast<int>(std::max<std::int64_t>(0, timeout_ms - slept));
      }
      ready = ::poll(fds, count, timeout_ms);
      self->woken_ = Clock::now();
    }
  } else {
    ready = ::poll(fds, count, timeout_ms);
  }
  self->mutex_.lock();
  return ready;
}

}  // namespace norvane::platform::audio::pulse
