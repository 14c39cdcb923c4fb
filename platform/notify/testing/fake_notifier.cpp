/*
 * Implements the test notifier. `script` and `answer` queue replies under one mutex, and
 * `send_and_wait` records each notification and then takes the replies in the order they were
 * queued. One condition variable wakes both blocked sends and `wait_for_sends` callers.
 */
#include "platform/notify/testing/fake_notifier.h"

#include <chrono>

namespace norvane::platform::notify::testing {

void FakeNotifier::script(Answer value) {
  {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(value));
  }
  // Notifying after the lock is released lets a woken send take the mutex at once.
  changed_.notify_all();
}

void FakeNotifier::answer(Answer value) { script(std::move(value)); }

void FakeNotifier::fail_set_application(std::string error) {
  std::lock_guard lock(mutex_);
  set_application_error_ = std::move(error);
}

std::vector<Notification> FakeNotifier::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> FakeNotifier::applications() const {
  std::lock_guard lock(mutex_);
  return applications_;
}

bool FakeNotifier::wait_for_sends(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Returns false if the one-second limit passes before `count` sends have been recorded.
  return changed_.wait_for(lock, std::chrono::seconds(1), [&] { return sent_.size() >= count; });
}

std::expected<void, std::string> FakeNotifier::set_application(std::string_view application_id) {
  std::lock_guard lock(mutex_);
  applications_.emplace_back(application_id);
  if (set_application_error_) return std::unexpected(*set_application_error_);
  return {};
}

FakeNotifier::Answer FakeNotifier::send_and_wait(const Notification& notification) {
  std::unique_lock lock(mutex_);
  sent_.push_back(notification);
  // Wakes `wait_for_sends` before this send blocks, so a test can see the send has started and
  // then answer it.
  changed_.notify_all();
  // Waiting releases the mutex, so `script` and the getters still work while a send is blocked.
  changed_.wait(lock, [&] { return !answers_.empty(); });
  Answer next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

}  // namespace norvane::platform::notify::testing
