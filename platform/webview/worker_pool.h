#pragma once

// The asset server's workers, started as connections need them rather than
// all at once: the web view reaches the server over one loopback address and
// a handful of connections, so most of a fixed pool would never work.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace norvane::webview {

class OnDemandPool final : public httplib::TaskQueue {
 public:
  explicit OnDemandPool(std::size_t max_workers) : max_workers_(max_workers) {}
  ~OnDemandPool() override { shutdown(); }

  OnDemandPool(const OnDemandPool&) = delete;
  OnDemandPool& operator=(const OnDemandPool&) = delete;

  // Runs `job` on an idle worker, on a new one while fewer than the maximum
  // exist, or queues it for the first worker that frees up.
  void enqueue(std::function<void()> job) override;
  // Lets queued jobs finish, then ends every worker.
  void shutdown() override;

  std::size_t workers() const;
  std::size_t idle_workers() const;

 private:
  void work();

  const std::size_t max_workers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace norvane::webview
