#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/notify/notify.h"

namespace norvane::platform::notify::testing {

// Records what is sent and answers each send with the next scripted answer;
// with nothing scripted a send blocks until `answer` is called.
class FakeNotifier final : public Notifier {
 public:
  using Answer = std::expected<Reaction, std::string>;

  void script(Answer answer);
  void answer(Answer answer);  // same as script: wakes a blocked send
  void fail_set_application(std::string error);

  std::vector<Notification> sent() const;
  std::vector<std::string> applications() const;
  // Waits until `count` sends have started; false after a second without.
  bool wait_for_sends(std::size_t count) const;

  std::expected<void, std::string> set_application(std::string_view application_id) override;
  Answer send_and_wait(const Notification& notification) override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Answer> answers_;
  std::vector<Notification> sent_;
  std::vector<std::string> applications_;
  std::optional<std::string> set_application_error_;
};

}  // namespace norvane::platform::notify::testing
