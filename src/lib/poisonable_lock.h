#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace norvane::host {

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

// A mutual-exclusion lock around a value that becomes poisoned for good when a
// holder fails while holding it (leaves by an exception, or says so with
// `poison`): the value may then be half-changed, so every later `lock`
// answers the poisoned-lock error instead of handing it out.
template <class T>
class PoisonableLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->poison();
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // The holder failed in a way that leaves the value untrustworthy.
    void poison() { owner_->poison(); }

   private:
    friend class PoisonableLock;
    explicit Guard(PoisonableLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

    PoisonableLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonableLock() = default;
  explicit PoisonableLock(T value) : value_(std::move(value)) {}
  PoisonableLock(const PoisonableLock&) = delete;
  PoisonableLock& operator=(const PoisonableLock&) = delete;

  std::expected<Guard, std::string> lock() {
    Guard guard(*this);
    if (poisoned_.load(std::memory_order_acquire)) {
      return std::unexpected(std::string(kPoisonedLock));
    }
    return guard;
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  void poison() { poisoned_.store(true, std::memory_order_release); }

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace norvane::host
