/*
 * Tests LoopThread through its pa_mainloop_api. Each test registers events while holding the loop
 * lock, because the loop thread is already running. The callbacks record what they saw in a Seen
 * and call signal(). The test thread then calls wait() under the lock until the expected state
 * appears or a five-second deadline passes, and checks the results with the lock still held.
 */
#include "platform/audio/pulse/loop_thread.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace norvane::platform::audio::pulse {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the callbacks saw; read and written with the loop lock held.
struct Seen {
  // Lets a callback ask whether it runs on the loop thread and wake the waiting test.
  LoopThread* loop = nullptr;
  int io_calls = 0;
  pa_io_event_flags_t io_flags = PA_IO_EVENT_NULL;
  bool io_on_loop_thread = false;
  int io_destroyed = 0;
  int deferred = 0;
  int timers = 0;
  Clock::time_point fired{};
};

// Builds an absolute wall-clock time and carries the microseconds into seconds. For example,
// 900000 µs now plus 150 ms gives 1050000 µs, which becomes one more second and 50000 µs.
timeval wall_clock_in(std::chrono::milliseconds ahead) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const auto us = tv.tv_usec + std::chrono::microseconds(ahead).count();
  tv.tv_sec += us / 1'000'000;
  tv.tv_usec = us % 1'000'000;
  return tv;
}

// A descriptor made ready by another thread wakes the loop, its callback runs
// on the loop's thread, and a freed event is destroyed once; deferred work
// runs each round until it is turned off.
TEST(LoopThread, RunsEventsOnItsOwnThread) {
  auto loop = LoopThread::create();
  ASSERT_NE(loop, nullptr);
  ASSERT_TRUE(loop->start());
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(fd, 0);
  Seen seen{loop.get()};
  pa_mainloop_api* api = loop->api();
  {
    // Events must be created under the lock, since the loop thread may be polling at the same
    // time.
    LoopThread::Hold hold(*loop);
    pa_io_event* io = api->io_new(
        api, fd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api* a, pa_io_event* e, int f, pa_io_event_flags_t flags, void* p) {
          auto* s = static_cast<Seen*>(p);
          // Reading the eventfd resets its counter, so the descriptor stops being ready and the
          // callback does not fire again.
          std::uint64_t count = 0;
          (void)!::read(f, &count, sizeof count);
          ++s->io_calls;
          s->io_flags = flags;
          s->io_on_loop_thread = s->loop->in_thread();
          // Freeing the event from inside its own callback; the destroy callback must then run
          // exactly once.
          a->io_free(e);
          s->loop->signal();
        },
        &seen);
    api->io_set_destroy(
        io, [](pa_mainloop_api*, pa_io_event*, void* p) { ++static_cast<Seen*>(p)->io_destroyed; });
    api->defer_new(
        api,
        [](pa_mainloop_api* a, pa_defer_event* e, void* p) {
          auto* s = static_cast<Seen*>(p);
          // Turns itself off on the third run, so the count must stay at 3 from then on.
          if (++s->deferred == 3) a->defer_enable(e, 0);
          s->loop->signal();
        },
        &seen);
  }
  // Lets the loop go idle first, so the write below has to wake it from its poll.
  std::this_thread::sleep_for(50ms);
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  {
    LoopThread::Hold hold(*loop);
    // Both the destroy callback and the third deferred run signal; wait() returns on each signal,
    // and the loop re-checks until both are seen or five seconds pass.
    const auto end = Clock::now() + 5s;
    while ((seen.io_destroyed == 0 || seen.deferred < 3) && Clock::now() < end) loop->wait();
    EXPECT_EQ(seen.io_calls, 1);
    EXPECT_EQ(seen.io_flags, PA_IO_EVENT_INPUT);
    EXPECT_TRUE(seen.io_on_loop_thread);
    EXPECT_EQ(seen.io_destroyed, 1);
    EXPECT_EQ(seen.deferred, 3);
  }
  loop->stop();
  // Read after stop, when no loop thread runs, to show that the deferred work stayed off.
  EXPECT_EQ(seen.deferred, 3);
  ::close(fd);
}

// A timer set on the wall clock fires once, not before its time; one
// restarted without a time never fires.
TEST(LoopThread, TimersFireAtTheirTimeUnlessTurnedOff) {
  auto loop = LoopThread::create();
  ASSERT_NE(loop, nullptr);
  ASSERT_TRUE(loop->start());
  Seen seen{loop.get()};
  Seen never{loop.get()};
  const auto on_time = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* p) {
    auto* s = static_cast<Seen*>(p);
    ++s->timers;
    s->fired = Clock::now();
    s->loop->signal();
  };
  pa_mainloop_api* api = loop->api();
  const auto set = Clock::now();
  {
    LoopThread::Hold hold(*loop);
    // Absolute deadline 150 ms ahead on the wall clock, which is the clock time events use.
    const timeval soon = wall_clock_in(150ms);
    api->time_new(api, &soon, on_time, &seen);
    pa_time_event* off = api->time_new(api, &soon, on_time, &never);
    // Restarting with a null time turns this timer off, so `never` must see no calls.
    api->time_restart(off, nullptr);
    const auto end = Clock::now() + 5s;
    while (seen.timers == 0 && Clock::now() < end) loop->wait();
  }
  // Extra time past the deadline would let a repeated firing, or a firing of the disabled timer,
  // show up.
  std::this_thread::sleep_for(200ms);
  LoopThread::Hold hold(*loop);
  EXPECT_EQ(seen.timers, 1);
  // 140 ms rather than 150 ms leaves room for the gap between the wall clock that set the deadline
  // and the steady clock that measures it.
  EXPECT_GE(seen.fired - set, 140ms);
  EXPECT_EQ(never.timers, 0);
}

}  // namespace
}  // namespace norvane::platform::audio::pulse
