#include "platform/audio/pulse/loop_thread.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

using Clock = std::chrono::steady_clock;
using norvane::platform::audio::pulse::LoopThread;

// The loop interface's opaque event types.
struct pa_io_event {
  LoopThread* loop;
  int fd;
  pa_io_event_flags_t events;
  pa_io_event_cb_t callback;
  void* userdata;
  pa_io_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
  long slot = -1;  // its descriptor's place in the last poll, if it was in it
  short revents = 0;
};

struct pa_time_event {
  LoopThread* loop = nullptr;
  bool enabled = false;
  Clock::time_point due{};
  timeval asked{};  // handed back to the callback
  pa_time_event_cb_t callback = nullptr;
  void* userdata = nullptr;
  pa_time_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

struct pa_defer_event {
  LoopThread* loop = nullptr;
  bool enabled = true;
  pa_defer_event_cb_t callback = nullptr;
  void* userdata = nullptr;
  pa_defer_event_destroy_cb_t destroy = nullptr;
  bool dead = false;
};

namespace norvane::platform::audio::pulse {
namespace {

// libpulse marks times on its monotonic clock with this bit of tv_usec; the
// others are wall-clock times.
constexpr long kMonotonicBit = 1L << 30;

Clock::time_point due_time(const timeval& tv) {
  if ((tv.tv_usec & kMonotonicBit) != 0) {
    return Clock::time_point(std::chrono::seconds(tv.tv_sec) +
                             std::chrono::microseconds(tv.tv_usec & ~kMonotonicBit));
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  const std::int64_t ahead_us =
      (static_cast<std::int64_t>(tv.tv_sec) - now.tv_sec) * 1'000'000 + (tv.tv_usec - now.tv_usec);
  return Clock::now() + std::chrono::microseconds(ahead_us);
}

short to_poll(pa_io_event_flags_t flags) {
  return static_cast<short>(((flags & PA_IO_EVENT_INPUT) != 0 ? POLLIN : 0) |
                            ((flags & PA_IO_EVENT_OUTPUT) != 0 ? POLLOUT : 0));
}

pa_io_event_flags_t from_poll(short revents) {
  return static_cast<pa_io_event_flags_t>(((revents & POLLIN) != 0 ? PA_IO_EVENT_INPUT : 0) |
                                          ((revents & POLLOUT) != 0 ? PA_IO_EVENT_OUTPUT : 0) |
                                          ((revents & POLLHUP) != 0 ? PA_IO_EVENT_HANGUP : 0) |
                                          ((revents & POLLERR) != 0 ? PA_IO_EVENT_ERROR : 0));
}

LoopThread* loop_of(pa_mainloop_api* api) { return static_cast<LoopThread*>(api->userdata); }

// Changes from the loop's own thread are seen on its next round; others
// wake it.
void touched(LoopThread* loop) {
  if (!loop->in_thread()) loop->wake();
}

}  // namespace

struct LoopThread::Events {
  std::vector<std::unique_ptr<pa_io_event>> io;
  std::vector<std::unique_ptr<pa_time_event>> time;
  std::vector<std::unique_ptr<pa_defer_event>> defer;
  bool any_dead = false;

  // Frees the events marked dead (all of them with `all`), destroy
  // callbacks first.
  template <typename Event>
  static void sweep(pa_mainloop_api* api, std::vector<std::unique_ptr<Event>>& list, bool all) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      Event* e = list[i].get();
      if ((all || e->dead) && e->destroy != nullptr) {
        auto destroy = std::exchange(e->destroy, nullptr);
        destroy(api, e, e->userdata);
      }
    }
    std::erase_if(list, [all](const std::unique_ptr<Event>& e) { return all || e->dead; });
  }
  void sweep(pa_mainloop_api* api, bool all) {
    if (!any_dead && !all) return;
    any_dead = false;
    sweep(api, io, all);
    sweep(api, time, all);
    sweep(api, defer, all);
  }
};

LoopThread::LoopThread(int wake_fd) : wake_fd_(wake_fd), events_(std::make_unique<Events>()) {
  api_.userdata = this;
  api_.io_new = [](pa_mainloop_api* a, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                   void* userdata) -> pa_io_event* {
    LoopThread* loop = loop_of(a);
    auto* e = new pa_io_event{loop, fd, events, cb, userdata};
    loop->events_->io.emplace_back(e);
    touched(loop);
    return e;
  };
  api_.io_enable = [](pa_io_event* e, pa_io_event_flags_t events) {
    if (e->events == events) return;
    e->events = events;
    touched(e->loop);
  };
  api_.io_free = [](pa_io_event* e) {
    e->dead = true;
    e->loop->events_->any_dead = true;
    touched(e->loop);
  };
  api_.io_set_destroy = [](pa_io_event* e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; };
  api_.time_new = [](pa_mainloop_api* a, const timeval* tv, pa_time_event_cb_t cb,
                     void* userdata) -> pa_time_event* {
    LoopThread* loop = loop_of(a);
    auto* e = new pa_time_event{loop};
    e->callback = cb;
    e->userdata = userdata;
    if (tv != nullptr) {
      e->enabled = true;
      e->asked = *tv;
      e->due = due_time(*tv);
    }
    loop->events_->time.emplace_back(e);
    touched(loop);
    return e;
  };
  api_.time_restart = [](pa_time_event* e, const timeval* tv) {
    e->enabled = tv != nullptr;
    if (tv != nullptr) {
      e->asked = *tv;
      e->due = due_time(*tv);
    }
    touched(e->loop);
  };
  api_.time_free = [](pa_time_event* e) {
    e->dead = true;
    e->loop->events_->any_dead = true;
    touched(e->loop);
  };
  api_.time_set_destroy = [](pa_time_event* e, pa_time_event_destroy_cb_t cb) { e->destroy = cb; };
  api_.defer_new = [](pa_mainloop_api* a, pa_defer_event_cb_t cb,
                      void* userdata) -> pa_defer_event* {
    LoopThread* loop = loop_of(a);
    auto* e = new pa_defer_event{loop};
    e->callback = cb;
    e->userdata = userdata;
    loop->events_->defer.emplace_back(e);
    touched(loop);
    return e;
  };
  api_.defer_enable = [](pa_defer_event* e, int enable) {
    if (e->enabled == (enable != 0)) return;
    e->enabled = enable != 0;
    if (e->enabled) touched(e->loop);
  };
  api_.defer_free = [](pa_defer_event* e) {
    e->dead = true;
    e->loop->events_->any_dead = true;
    touched(e->loop);
  };
  api_.defer_set_destroy = [](pa_defer_event* e, pa_defer_event_destroy_cb_t cb) {
    e->destroy = cb;
  };
  api_.quit = [](pa_mainloop_api* a, int) {
    LoopThread* loop = loop_of(a);
    loop->quit_ = true;
    touched(loop);
  };
}

std::unique_ptr<LoopThread> LoopThread::create() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return nullptr;
  return std::unique_ptr<LoopThread>(new LoopThread(fd));
}

LoopThread::~LoopThread() {
  stop();
  events_->sweep(&api_, true);
  ::close(wake_fd_);
}

bool LoopThread::start() {
  if (thread_.joinable()) return true;
  quit_ = false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LoopThread::stop() {
  if (!thread_.joinable()) return;
  {
    Hold hold(*this);
    quit_ = true;
    wake();
  }
  thread_.join();
  id_.store(std::thread::id{});
}

void LoopThread::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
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

void LoopThread::run() {
  pthread_setname_np(pthread_self(), "pulse-loop");
  id_.store(std::this_thread::get_id());
  std::lock_guard lock(mutex_);
  while (!quit_) round();
}

void LoopThread::round() {
  Events& ev = *events_;
  // Deferred work runs before anything else is looked at.
  bool deferred = false;
  for (std::size_t i = 0; i < ev.defer.size() && !quit_; ++i) {
    pa_defer_event* e = ev.defer[i].get();
    if (e->dead || !e->enabled) continue;
    deferred = true;
    e->callback(&api_, e, e->userdata);
  }
  if (deferred) {
    ev.sweep(&api_, false);
    return;
  }

  fds_.clear();
  fds_.push_back(pollfd{wake_fd_, POLLIN, 0});
  for (const auto& e : ev.io) {
    e->revents = 0;
    e->slot = e->dead ? -1 : static_cast<long>(fds_.size());
    if (!e->dead) fds_.push_back(pollfd{e->fd, to_poll(e->events), 0});
  }
  int timeout_ms = -1;
  const auto now = Clock::now();
  for (const auto& e : ev.time) {
    if (e->dead || !e->enabled) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(e->due - now).count();
    const int ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, 1'000'000));
    timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
  }

  const int ready = poll(timeout_ms);
  if (quit_) return;

  if (ready > 0) {
    if ((fds_[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }
    // Events made during the poll (by another thread) have no result yet.
    for (const auto& e : ev.io) {
      if (e->slot >= 0 && static_cast<std::size_t>(e->slot) < fds_.size()) {
        e->revents = fds_[static_cast<std::size_t>(e->slot)].revents;
      }
      e->slot = -1;
    }
  }
  const auto then = Clock::now();
  for (std::size_t i = 0; i < ev.time.size() && !quit_; ++i) {
    pa_time_event* e = ev.time[i].get();
    if (e->dead || !e->enabled || e->due > then) continue;
    e->enabled = false;
    e->callback(&api_, e, &e->asked, e->userdata);
  }
  if (ready > 0) {
    for (std::size_t i = 0; i < ev.io.size() && !quit_; ++i) {
      pa_io_event* e = ev.io[i].get();
      if (e->dead || e->revents == 0) continue;
      const short revents = std::exchange(e->revents, 0);
      e->callback(&api_, e, e->fd, from_poll(revents), e->userdata);
    }
  }
  ev.sweep(&api_, false);
}

// The lock is free while the loop sleeps. A paced loop goes on at once while
// anything is ready (the server's packets are read one per round), and before
// sleeping waits out the rest of its interval, unless another thread needs it.
int LoopThread::poll(int timeout_ms) {
  mutex_.unlock();
  const std::chrono::microseconds interval(interval_us_.load(std::memory_order_relaxed));
  int ready = 0;
  if (interval.count() > 0 && timeout_ms != 0) {
    ready = ::poll(fds_.data(), fds_.size(), 0);
    if (ready == 0) {
      const auto begun = Clock::now();
      {
        std::unique_lock lock(pace_mutex_);
        pace_cond_.wait_until(lock, woken_ + interval, [this] { return wanted_ > 0; });
      }
      if (timeout_ms > 0) {
        const auto slept =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count();
        timeout_ms = static_cast<int>(std::max<std::int64_t>(0, timeout_ms - slept));
      }
      ready = ::poll(fds_.data(), fds_.size(), timeout_ms);
      woken_ = Clock::now();
    }
  } else {
    ready = ::poll(fds_.data(), fds_.size(), timeout_ms);
  }
  mutex_.lock();
  return ready;
}

}  // namespace norvane::platform::audio::pulse
