/*
 * Runs httplib's tasks on threads that are created only when queued jobs outnumber idle workers,
 * up to max_workers_. Every field is guarded by mutex_. enqueue and work meet on wake_, and idle_
 * counts the workers blocked in the wait.
 */
#include "platform/webview/worker_pool.h"

#include <utility>

namespace norvane::webview {

void OnDemandPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Jobs handed in after shutdown are dropped without running.
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Example: with idle_ 1 and two queued jobs a new worker starts; with idle_ 1 and one job, the
    // sleeping worker is only woken.
    if (idle_ < jobs_.size() && threads_.size() < max_workers_) {
      threads_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
}

void OnDemandPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads = std::move(threads_);
    threads_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

std::size_t OnDemandPool::workers() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t OnDemandPool::idle_workers() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void OnDemandPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // Once stopping_ is set the wait's predicate stays true, so workers keep draining jobs_ and
      // return only when it is empty.
      if (jobs_.empty()) return;  // stopping, nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace norvane::webview
