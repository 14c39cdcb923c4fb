// Bounded multi-producer multi-consumer queue with non-waiting send and
// receive, used to hand commands to a running pipeline and to take retired
// processors off the real-time thread. Lock-free (sequence-numbered cells).
// Senders and receivers are copyable handles; when the last receiver is gone a
// send reports Disconnected, and when the last sender is gone an empty queue
// reports Disconnected. Capacity 0 accepts nothing.
// A cell's sequence is 2 * lap while free and 2 * lap + 1 while full, which
// keeps laps apart even for a single cell.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <new>
#include <utility>

namespace norvane::engine {

enum class SendFailure { Full, Disconnected };
enum class ReceiveFailure { Empty, Disconnected };

// A refused send gives the value back.
template <class T>
struct SendError {
  SendFailure reason;
  T value;
};

namespace detail {

template <class T>
class QueueState {
 public:
  explicit QueueState(std::size_t capacity)
      : capacity_(capacity), cells_(capacity > 0 ? new Cell[capacity] : nullptr) {}
  QueueState(const QueueState&) = delete;
  QueueState& operator=(const QueueState&) = delete;
  ~QueueState() {
    while (try_pop()) {
    }
  }

  // Returns false when full; `value` is then left untouched.
  bool try_push(T& value) {
    if (capacity_ == 0) return false;
    std::size_t pos = enqueue_pos_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos % capacity_];
      const std::size_t turn = 2 * (pos / capacity_);
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq - turn);
      if (diff == 0) {
        if (enqueue_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          ::new (static_cast<void*>(cell.storage)) T(std::move(value));
          cell.sequence.store(turn + 1, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = enqueue_pos_.load(std::memory_order_relaxed);
      }
    }
  }

  // Moves the oldest value into `out` when there is one.
  template <class Out>
  bool try_pop_into(Out&& out) {
    if (capacity_ == 0) return false;
    std::size_t pos = dequeue_pos_.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = cells_[pos % capacity_];
      const std::size_t turn = 2 * (pos / capacity_);
      const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
      const auto diff = static_cast<std::ptrdiff_t>(seq - (turn + 1));
      if (diff == 0) {
        if (dequeue_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          T* item = std::launder(reinterpret_cast<T*>(cell.storage));
          out(std::move(*item));
          item->~T();
          cell.sequence.store(turn + 2, std::memory_order_release);
          return true;
        }
      } else if (diff < 0) {
        return false;
      } else {
        pos = dequeue_pos_.load(std::memory_order_relaxed);
      }
    }
  }

  bool try_pop() {
    return try_pop_into([](T&&) {});
  }

  std::atomic<std::size_t> senders{0};
  std::atomic<std::size_t> receivers{0};

 private:
  struct Cell {
    std::atomic<std::size_t> sequence{0};
    alignas(T) unsigned char storage[sizeof(T)];
  };

  const std::size_t capacity_;
  std::unique_ptr<Cell[]> cells_;
  alignas(64) std::atomic<std::size_t> enqueue_pos_{0};
  alignas(64) std::atomic<std::size_t> dequeue_pos_{0};
};

}  // namespace detail

template <class T>
class BoundedSender;
template <class T>
class BoundedReceiver;

// A queue holding at most `capacity` values (0: accepts nothing).
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> create_bounded_queue(std::size_t capacity);

template <class T>
class BoundedSender {
 public:
  BoundedSender() = default;  // connected to nothing: every send is Disconnected
  BoundedSender(const BoundedSender& other) : state_(other.state_) { attach(); }
  BoundedSender(BoundedSender&& other) noexcept : state_(std::move(other.state_)) {}
  BoundedSender& operator=(BoundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BoundedSender() { detach(); }

  // Never waits. On failure the value comes back in the error.
  std::expected<void, SendError<T>> try_send(T value) {
    if (!state_ || state_->receivers.load(std::memory_order_acquire) == 0) {
      return std::unexpected(SendError<T>{SendFailure::Disconnected, std::move(value)});
    }
    if (!state_->try_push(value)) {
      return std::unexpected(SendError<T>{SendFailure::Full, std::move(value)});
    }
    return {};
  }

 private:
  friend std::pair<BoundedSender<T>, BoundedReceiver<T>> create_bounded_queue<T>(std::size_t);
  explicit BoundedSender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
  }
  void detach() {
    if (state_) state_->senders.fetch_sub(1, std::memory_order_release);
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  BoundedReceiver() = default;  // connected to nothing: every receive is Disconnected
  BoundedReceiver(const BoundedReceiver& other) : state_(other.state_) { attach(); }
  BoundedReceiver(BoundedReceiver&& other) noexcept : state_(std::move(other.state_)) {}
  BoundedReceiver& operator=(BoundedReceiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BoundedReceiver() { detach(); }

  // Never waits. Empty while some sender remains, Disconnected once the queue
  // is empty and every sender is gone.
  std::expected<T, ReceiveFailure> try_receive() {
    if (!state_) return std::unexpected(ReceiveFailure::Disconnected);
    const bool senders_left = state_->senders.load(std::memory_order_acquire) > 0;
    std::expected<T, ReceiveFailure> result = std::unexpected(ReceiveFailure::Empty);
    if (state_->try_pop_into([&](T&& value) { result.emplace(std::move(value)); })) return result;
    if (!senders_left) return std::unexpected(ReceiveFailure::Disconnected);
    return result;
  }

 private:
  friend std::pair<BoundedSender<T>, BoundedReceiver<T>> create_bounded_queue<T>(std::size_t);
  explicit BoundedReceiver(std::shared_ptr<detail::QueueState<T>> state)
      : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (state_) state_->receivers.fetch_add(1, std::memory_order_relaxed);
  }
  void detach() {
    if (state_) state_->receivers.fetch_sub(1, std::memory_order_release);
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> create_bounded_queue(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace norvane::engine
