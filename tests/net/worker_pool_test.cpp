#include "net/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "net_test_support.h"
#include "platform/socket.h"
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

// A listening socket on a free loopback port.
struct Listener {
  UniqueFd fd = OpenTcpSocket();
  uint16_t port = 0;
  bool Open() {
    uint32_t address = 0;
    return fd.IsOpen() && BindIPv4(fd.Get(), test::kLoopback, 0) &&
           StartListening(fd.Get(), kBacklogSystemMax) && LocalAddressOf(fd.Get(), address, port);
  }
};

// What the pool's threads did with the connections they took.
struct Served {
  std::mutex lock;
  std::vector<uint32_t> admitted_on;  // thread ids of the admissions
  std::vector<uint32_t> served_on;    // thread ids of the jobs
  std::atomic<int> admissions{0};
  std::atomic<int> done{0};
};

// An admission that serves every connection with `body` (after noting the
// threads), or refuses it when `refuse` is set.
TOakWorkerPool::Admit Admission(Served& served, std::function<void()> body = {},
                                bool refuse = false) {
  return [&served, body = std::move(body), refuse](size_t, AcceptResult accepted) -> TOakWorkerPool::Job {
    ++served.admissions;
    if (refuse) return {};
    const uint32_t admitted_on = CurrentThreadId();
    auto socket = std::make_shared<UniqueFd>(std::move(accepted.socket));
    return [&served, body, admitted_on, socket] {
      {
        std::lock_guard<std::mutex> hold(served.lock);
        served.admitted_on.push_back(admitted_on);
        served.served_on.push_back(CurrentThreadId());
      }
      if (body) body();
      socket->Reset();
      ++served.done;
    };
  };
}

bool Connect(TOakSocket& client, const Listener& listener) {
  return client.Connect("127.0.0.1", listener.port);
}

// Each case runs with the machine taken as quiet (a dispatcher hands the
// connections to followers) and as busy (each thread serves what it accepts).
class WorkerPoolTest : public ::testing::TestWithParam<bool> {
 protected:
  bool Quiet() const { return GetParam(); }
  TOakWorkerPool::Spare Spare() const {
    const bool quiet = Quiet();
    return [quiet] { return quiet; };
  }
};

INSTANTIATE_TEST_SUITE_P(QuietAndBusy, WorkerPoolTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Quiet" : "Busy";
                         });

TEST_P(WorkerPoolTest, ConnectionsOneAfterAnotherAreServedByTwoThreads) {
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  TOakWorkerPool pool(kParkedWorkersKept, kIdleWorkerEndMillis, kWorkerStackBytes, Spare());
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served)));
  for (int i = 0; i < 4; ++i) {
    TOakSocket client;
    ASSERT_TRUE(Connect(client, listener));
    ASSERT_TRUE(WaitFor([&] { return served.done.load() == i + 1; }, 5000));
    // Back to waiting, every one of them: no thread is left behind per connection.
    ASSERT_TRUE(WaitFor([&] { return pool.Parked() == pool.Threads(); }, 5000));
  }
  std::lock_guard<std::mutex> hold(served.lock);
  ASSERT_EQ(served.served_on.size(), 4u);
  std::set<uint32_t> threads;
  for (size_t i = 0; i < served.served_on.size(); ++i) {
    if (!Quiet() || i == 0) {
      // The thread that accepted it; so is the dispatcher's first, when
      // nobody was parked to take it.
      EXPECT_EQ(served.served_on[i], served.admitted_on[i]);
    } else {
      // Handed by the dispatcher to the follower parked since the last one.
      EXPECT_NE(served.served_on[i], served.admitted_on[i]);
    }
    threads.insert(served.served_on[i]);
  }
  // The one that served and the one it started while it did.
  EXPECT_LE(threads.size(), 2u);
  EXPECT_LE(pool.Threads(), 2);
}

TEST(WorkerPool, TheMachineTurningBusyAndQuietAgainLeavesNoConnectionWaiting) {
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  Gate gate;
  std::atomic<bool> quiet{true};
  std::atomic<bool> hold_jobs{false};
  TOakWorkerPool pool(kParkedWorkersKept, kIdleWorkerEndMillis, kWorkerStackBytes,
                      [&] { return quiet.load(); });
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served, [&] {
                           if (hold_jobs.load()) gate.Wait();
                         })));
  int expected = 0;
  // Three connections one after another, each served before the next.
  auto one_after_another = [&] {
    for (int i = 0; i < 3; ++i) {
      TOakSocket client;
      if (!Connect(client, listener)) return false;
      ++expected;
      if (!WaitFor([&] { return served.done.load() == expected; }, 5000)) return false;
    }
    return true;
  };
  // Quiet: followers park beside the dispatcher.
  ASSERT_TRUE(one_after_another());
  // Busy: connections held at once each get a thread, the parked followers
  // among them, and one more waits on the listeners.
  quiet = false;
  hold_jobs = true;
  TOakSocket held[4];
  for (TOakSocket& client : held) ASSERT_TRUE(Connect(client, listener));
  expected += 4;
  ASSERT_TRUE(WaitFor([&] { return served.admissions.load() == expected && pool.Parked() >= 1; },
                      5000));
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return served.done.load() == expected; }, 5000));
  // Quiet again: the threads that waited on the listeners take what comes.
  quiet = true;
  ASSERT_TRUE(one_after_another());
  EXPECT_TRUE(WaitFor([&] { return pool.Parked() == pool.Threads(); }, 5000));
  EXPECT_LE(pool.Threads(), 6);
}

TEST_P(WorkerPoolTest, AThreadThatTakesTheLastWaitLeavesAnotherWaitingWhileItServes) {
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  Gate gate;
  TOakWorkerPool pool(kParkedWorkersKept, kIdleWorkerEndMillis, kWorkerStackBytes, Spare());
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served, [&] { gate.Wait(); })));
  TOakSocket clients[3];
  for (TOakSocket& client : clients) ASSERT_TRUE(Connect(client, listener));
  // Each held by its own thread, with one more waiting for the next.
  ASSERT_TRUE(WaitFor([&] { return served.admissions.load() == 3 && pool.Parked() == 1; }, 5000));
  EXPECT_EQ(pool.Threads(), 4);
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return served.done.load() == 3 && pool.Parked() == 4; }, 5000));
}

TEST_P(WorkerPoolTest, ARefusedConnectionLeavesItsThreadWaiting) {
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  TOakWorkerPool pool(kParkedWorkersKept, kIdleWorkerEndMillis, kWorkerStackBytes, Spare());
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served, {}, true)));
  TOakSocket client;
  ASSERT_TRUE(Connect(client, listener));
  EXPECT_TRUE(test::PeerClosedWithoutData(client));
  ASSERT_TRUE(WaitFor([&] { return served.admissions.load() == 1 && pool.Parked() == 1; }, 5000));
  EXPECT_EQ(pool.Threads(), 1);
}

TEST_P(WorkerPoolTest, ThreadsWaitingAboveTheKeptNumberEndAfterTheirWait) {
  constexpr int32_t kKept = 1;
  constexpr int32_t kIdleEndMillis = 20;
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  Gate gate;
  TOakWorkerPool pool(kKept, kIdleEndMillis, kWorkerStackBytes, Spare());
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served, [&] { gate.Wait(); })));
  TOakSocket clients[3];
  for (TOakSocket& client : clients) ASSERT_TRUE(Connect(client, listener));
  ASSERT_TRUE(WaitFor([&] { return served.admissions.load() == 3; }, 5000));
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return pool.Threads() == kKept && pool.Parked() == kKept; }, 5000));
  // The kept one still takes connections.
  TOakSocket later;
  ASSERT_TRUE(Connect(later, listener));
  EXPECT_TRUE(WaitFor([&] { return served.done.load() == 4; }, 5000));
}

TEST_P(WorkerPoolTest, AfterStopNoConnectionIsAdmittedAndTheWaitingThreadsEnd) {
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  Gate gate;
  TOakWorkerPool pool(kParkedWorkersKept, kIdleWorkerEndMillis, kWorkerStackBytes, Spare());
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served, [&] { gate.Wait(); })));
  TOakSocket running;
  ASSERT_TRUE(Connect(running, listener));
  ASSERT_TRUE(WaitFor([&] { return served.admissions.load() == 1 && pool.Parked() == 1; }, 5000));
  pool.Stop();
  EXPECT_FALSE(pool.Accepting());
  // The waiting thread ends; the serving one goes on with its connection.
  EXPECT_TRUE(WaitFor([&] { return pool.Threads() == 1 && pool.Parked() == 0; }, 5000));
  TOakSocket late;
  ASSERT_TRUE(Connect(late, listener));  // into the backlog, where it stays
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return pool.Threads() == 0; }, 5000));
  EXPECT_EQ(served.admissions.load(), 1);
  // Started again, the pool takes what waited.
  ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served)));
  EXPECT_TRUE(WaitFor([&] { return served.done.load() == 2; }, 5000));
}

TEST_P(WorkerPoolTest, AJobStillRunningWhenThePoolGoesEndsWithoutIt) {
  Listener listener;
  ASSERT_TRUE(listener.Open());
  Served served;
  Gate gate;
  TOakSocket client;
  {
    TOakWorkerPool pool(kParkedWorkersKept, kIdleWorkerEndMillis, kWorkerStackBytes, Spare());
    ASSERT_TRUE(pool.Start({listener.fd.Get()}, Admission(served, [&] { gate.Wait(); })));
    ASSERT_TRUE(Connect(client, listener));
    ASSERT_TRUE(WaitFor([&] { return served.admissions.load() == 1; }, 5000));
  }
  gate.Open();
  EXPECT_TRUE(WaitFor([&] { return served.done.load() == 1; }, 5000));
}

}  // namespace
}  // namespace hearth
