/*
 * Exercises the bounded queue's non-blocking handles. try_send either succeeds or fails with a
 * reason and hands the unsent value back; try_receive yields values in send order or a failure
 * kind. Sender and receiver handles can be copied, and the queue counts as disconnected only once
 * every copy on the far side is gone. A receiver still drains whatever was queued before it
 * reports that.
 */
#include "core_engine/src/engine/bounded_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norvane::engine {
namespace {

TEST(BoundedQueue, AcceptsUpToItsCapacityThenReportsFullAndGivesTheValueBack) {
  // Capacity 0 is included: both fill and drain loops then run zero times, and the very first send
  // is refused as Full while the receiver lives.
  for (const std::size_t capacity : {0u, 1u, 3u, 32u}) {
    SCOPED_TRACE(capacity);
    auto [tx, rx] = create_bounded_queue<std::unique_ptr<int>>(capacity);
    for (std::size_t i = 0; i < capacity; ++i) {
      ASSERT_TRUE(tx.try_send(std::make_unique<int>(static_cast<int>(i))));
    }
    // The refused value comes back inside the error, so a unique_ptr payload is not lost; 99 keeps
    // it apart from the queued values 0..capacity-1.
    auto refused = tx.try_send(std::make_unique<int>(99));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, SendFailure::Full);
    ASSERT_NE(refused.error().value, nullptr);
    EXPECT_EQ(*refused.error().value, 99);
    for (std::size_t i = 0; i < capacity; ++i) {
      auto got = rx.try_receive();
      ASSERT_TRUE(got);
      EXPECT_EQ(**got, static_cast<int>(i));
    }
    auto empty = rx.try_receive();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), ReceiveFailure::Empty);
  }
}

TEST(BoundedQueue, WrapsAroundManyTimesInOrder) {
  auto [tx, rx] = create_bounded_queue<int>(3);
  int next_in = 0;
  int next_out = 0;
  // With capacity 3, round 0 sends 0, 1 and 2 and takes two; every later round refills exactly two
  // slots, so over 100 rounds the slots wrap many times while order must hold.
  for (int round = 0; round < 100; ++round) {
    while (tx.try_send(next_in)) ++next_in;
    for (int k = 0; k < 2; ++k) {
      auto got = rx.try_receive();
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, next_out++);
    }
  }
}

TEST(BoundedQueue, SendWithoutReceiversIsDisconnected) {
  auto [tx, rx] = create_bounded_queue<std::string>(4);
  // rx2 shares the queue with rx, so dropping rx alone still leaves one receiver and the next send
  // succeeds.
  auto rx2 = rx;
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.try_send("still one receiver"));
  { auto gone = std::move(rx2); }
  auto refused = tx.try_send("nobody");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, SendFailure::Disconnected);
  EXPECT_EQ(refused.error().value, "nobody");
}

TEST(BoundedQueue, ReceiverDrainsWhatIsLeftBeforeReportingDisconnected) {
  auto [tx, rx] = create_bounded_queue<int>(4);
  auto tx2 = tx;
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(tx2.try_send(2));
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_receive().value(), 1);
  { auto gone = std::move(tx2); }
  EXPECT_EQ(rx.try_receive().value(), 2);
  auto end = rx.try_receive();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), ReceiveFailure::Disconnected);
}

TEST(BoundedQueue, ZeroCapacityWithoutReceiversIsDisconnectedNotFull) {
  auto [tx, rx] = create_bounded_queue<int>(0);
  { auto gone = std::move(rx); }
  // Even with no room at all, a missing receiver is reported ahead of Full.
  EXPECT_EQ(tx.try_send(1).error().reason, SendFailure::Disconnected);
}

TEST(BoundedQueue, ValuesStillQueuedAreDestroyedWithTheQueue) {
  auto counter = std::make_shared<int>(0);
  {
    auto [tx, rx] = create_bounded_queue<std::shared_ptr<int>>(4);
    ASSERT_TRUE(tx.try_send(counter));
    ASSERT_TRUE(tx.try_send(counter));
    // Three owners: the local counter plus the two copies waiting in the queue; dropping to 1
    // after the scope shows both queued copies were destroyed with it.
    EXPECT_EQ(counter.use_count(), 3);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(BoundedQueue, DefaultHandlesAreDisconnected) {
  BoundedSender<int> tx;
  BoundedReceiver<int> rx;
  EXPECT_EQ(tx.try_send(1).error().reason, SendFailure::Disconnected);
  EXPECT_EQ(rx.try_receive().error(), ReceiveFailure::Disconnected);
}

}  // namespace
}  // namespace norvane::engine
