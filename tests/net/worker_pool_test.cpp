/*
 * Checks that a pool's threads are reused, that surplus ones end, and that a running job can
 * outlast its pool. Jobs run on other threads, so the tests poll with WaitFor until counts or
 * flags settle. Where jobs must overlap or be held back, they block on a Gate until the test opens
 * it.
 */
#include "net/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "net_test_support.h"
#include "platform/thread_id.h"

namespace hearth {
namespace {

using test::WaitFor;

// A gate that jobs wait at until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate lets a job that arrives after Open() pass at once and sends spurious wake-ups
    // back to waiting.
    opened_.wait(hold, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(WorkerPool, AJobAfterAnotherRunsOnTheParkedThread) {
  TOakWorkerPool pool;
  std::atomic<uint32_t> first{0}, second{0};
  ASSERT_TRUE(pool.Run([&] { first = CurrentThreadId(); }));
  // Without this wait the second job could arrive before the first thread has parked, and a second
  // thread would be legitimate.
  ASSERT_TRUE(WaitFor([&] { return pool.Parked() == 1; }, 5000));
  ASSERT_TRUE(pool.Run([&] { second = CurrentThreadId(); }));
  ASSERT_TRUE(WaitFor([&] { return second.load() != 0 && pool.Parked() == 1; }, 5000));
  EXPECT_EQ(first.load(), second.load());
  EXPECT_EQ(pool.Threads(), 1);
}

TEST(WorkerPool, JobsAtOnceEachGetAThreadAndWhatTheyHeldGoesWhenTheyEnd) {
  TOakWorkerPool pool;
  Gate gate;
  auto token = std::make_shared<int>(0);
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i) {
    // Capturing token by value gives each job its own reference, so the count falls back to 1 only
    // once all three closures are destroyed.
    ASSERT_TRUE(pool.Run([&, token] {
      ++running;
      gate.Wait();
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return running.load() == 3; }, 5000));
  EXPECT_EQ(pool.Threads(), 3);
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return pool.Parked() == 3; }, 5000));
  EXPECT_EQ(token.use_count(), 1);  // a parked thread keeps nothing of its job
}

TEST(WorkerPool, ThreadsParkedAboveTheKeptNumberEndAfterTheirWait) {
  constexpr int32_t kKept = 1;
  constexpr int32_t kIdleEndMillis = 20;
  TOakWorkerPool pool(kKept, kIdleEndMillis);
  Gate gate;
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.Run([&] {
      ++running;
      gate.Wait();
    }));
  }
  ASSERT_TRUE(WaitFor([&] { return running.load() == 3; }, 5000));
  gate.Open();
  // Three threads become idle and two must end, leaving kKept.
  EXPECT_TRUE(WaitFor([&] { return pool.Threads() == kKept; }, 5000));
  EXPECT_EQ(pool.Parked(), kKept);
  // The kept one still takes work.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.Run([&] { ran = true; }));
  EXPECT_TRUE(WaitFor([&] { return ran.load(); }, 5000));
}

TEST(WorkerPool, AJobStillRunningWhenThePoolGoesEndsWithoutIt) {
  Gate gate;
  std::atomic<bool> done{false};
  {
    TOakWorkerPool pool;
    ASSERT_TRUE(pool.Run([&] {
      gate.Wait();
      done = true;
    }));
  }
  // The gate opens only after the pool's destructor has returned, so a destructor that joined the
  // blocked job would hang here.
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return done.load(); }, 5000));
}

}  // namespace
}  // namespace hearth
