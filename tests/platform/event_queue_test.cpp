#include "platform/event_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/readiness.h"

namespace hearth {
namespace {

struct Notice {
  int producer;
  int sequence;
};

TEST(EventQueue, ReadableExactlyWhileNoticesWait) {
  EventQueue<int> queue;
  ASSERT_TRUE(queue.IsOpen());
  EXPECT_FALSE(WaitReady(queue.Fd(), kReadable, 0));
  EXPECT_TRUE(queue.TakeAll().empty());
  queue.Post(64, 128);
  queue.Post(8);
  EXPECT_TRUE(WaitReady(queue.Fd(), kReadable, 0));
  std::deque<int> taken = queue.TakeAll();
  EXPECT_EQ(taken, (std::deque<int>{64, 128, 8}));
  EXPECT_FALSE(WaitReady(queue.Fd(), kReadable, 0));
}

TEST(EventQueue, QuietNoticesRaiseTheFlagOnlyWhileTheOwnerDoesNotLook) {
  EventQueue<int> queue;
  queue.PostQuietly(1);  // the owner has not said it looks: raised as by Post
  EXPECT_TRUE(WaitReady(queue.Fd(), kReadable, 0));
  EXPECT_EQ(queue.TakeAll(), (std::deque<int>{1}));

  queue.SetOwnerLooks(true);
  queue.PostQuietly(2);
  queue.PostQuietly(3);
  EXPECT_FALSE(WaitReady(queue.Fd(), kReadable, 0));
  EXPECT_EQ(queue.TakeWaiting(), (std::deque<int>{2, 3}));
  queue.Post(4);  // a plain post still raises it
  EXPECT_TRUE(WaitReady(queue.Fd(), kReadable, 0));
  EXPECT_EQ(queue.TakeAll(), (std::deque<int>{4}));

  // Once the owner no longer looks, what waits raises the flag at once.
  queue.PostQuietly(5);
  EXPECT_FALSE(WaitReady(queue.Fd(), kReadable, 0));
  queue.SetOwnerLooks(false);
  EXPECT_TRUE(WaitReady(queue.Fd(), kReadable, 0));
  EXPECT_EQ(queue.TakeAll(), (std::deque<int>{5}));
  EXPECT_FALSE(WaitReady(queue.Fd(), kReadable, 0));
}

TEST(EventQueue, NoticesFromManyThreadsArriveInTheirOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 5000;
  EventQueue<Notice> queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) queue.Post(Notice{p, i});
    });
  }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool in_order = true;
  while (received < kProducers * kEach) {
    if (!WaitReady(queue.Fd(), kReadable, 5000)) break;  // a lost wake-up ends here
    for (const Notice& n : queue.TakeAll()) {
      in_order = in_order && n.sequence == next[n.producer];
      next[n.producer] = n.sequence + 1;
      ++received;
    }
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kEach);
  EXPECT_TRUE(in_order);
  // A flag raised over a batch already taken is lowered by the next take.
  EXPECT_TRUE(queue.TakeAll().empty());
  EXPECT_FALSE(WaitReady(queue.Fd(), kReadable, 0));
}

}  // namespace
}  // namespace hearth
