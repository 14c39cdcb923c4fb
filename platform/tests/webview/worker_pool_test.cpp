#include "platform/webview/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace norvane::webview {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their worker until released, like kept-alive connections.
TEST(OnDemandPool, StartsWorkersOnlyForJobsWaitingAndNeverMoreThanTheMaximum) {
  OnDemandPool pool(3);
  EXPECT_EQ(pool.workers(), 0u);

  // One job at a time: one worker serves them all.
  for (int i = 0; i < 5; ++i) {
    std::promise<void> done;
    pool.enqueue([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    // The worker goes back to waiting before the next job comes.
    for (int w = 0; w < 1000 && pool.idle_workers() != 1; ++w) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(pool.workers(), 1u);

  // Five held at once: three workers, two jobs queued until one frees.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 5; ++i) {
    pool.enqueue([&, released] {
      ++running;
      released.wait();
      ++finished;
    });
  }
  for (int i = 0; i < 500 && running < 3; ++i) std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(running.load(), 3);
  EXPECT_EQ(pool.workers(), 3u);

  release.set_value();
  for (int i = 0; i < 500 && finished < 5; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(finished.load(), 5);
  EXPECT_EQ(pool.workers(), 3u);
  pool.shutdown();
}

}  // namespace
}  // namespace norvane::webview
