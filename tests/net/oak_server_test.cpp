/*
 * Runs real servers over loopback and checks the life of a connection from admission through its
 * handler to the moment it is counted back. A service loop accepts connections and worker threads
 * run the handler, while the tests act as clients and watch the idle state, the pool and the
 * counter. Most tests use RunningServer; those that need a different ending build the server by
 * hand. The stop tests keep a fixed order: end the loop, stop listening, wait or force the stop,
 * then release the server.
 */
#include "net/oak_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/service_loop.h"
#include "net/socket_timing.h"
#include "net_test_support.h"
#include "platform/clock.h"

namespace hearth {
namespace {

using test::Greet;
using test::Greeted;
using test::RunningServer;
using test::ServiceThread;
using test::WaitFor;

// Greets, then waits until the client goes away or the server stops.
void GreetAndHold(TOakConThreadExecute& c) {
  Greet(c);
  std::string line;
  // The clients here send nothing, so this read lasts until the socket closes or the server stops.
  // That keeps the connection counted while a test probes the limits; the result of the read does
  // not matter.
  c.Socket.ReadUntil(line, "\n", 0, SocketRetryWait, 100);
}

bool Connect(TOakSocket& client, RunningServer& running) {
  return client.Connect("127.0.0.1", running.Port());
}

TEST(OakServer, ListenReportsABusyPort) {
  RunningServer first(Greet);
  ASSERT_TRUE(first.Listening());
  TOakServer second;
  second.Port = first.Port();
  EXPECT_FALSE(second.Listen());
  EXPECT_FALSE(second.Listening());
}

TEST(OakServer, HandlerThatReturnsAtOnceLeavesNoThread) {
  RunningServer running([](TOakConThreadExecute&) {});
  ASSERT_TRUE(running.Listening());
  TOakSocket client;
  ASSERT_TRUE(Connect(client, running));
  EXPECT_TRUE(test::PeerClosedWithoutData(client));  // the thread closed the socket
  EXPECT_TRUE(WaitFor([&] { return running.Server().IsIdle(); }, 5000));
  // After this the test thread is the service thread, so it reads the counter with no loop running
  // beside it.
  running.StopLoop();
  EXPECT_EQ(running.Server().Counter().Total(), 0u);
}

TEST(OakServer, HandlerSeesItsContext) {
  std::atomic<uint32_t> peer{0};
  // Starts as true, the opposite of what is expected, so a handler that stored nothing would not
  // pass as IPv4.
  std::atomic<bool> peer_v6{true};
  std::atomic<uint32_t> thread_id{0};
  std::atomic<TOakServer*> server{nullptr};
  std::atomic<bool> consistent{false};
  RunningServer running([&](TOakConThreadExecute& c) {
    peer = c.PeerAddress.V4();
    peer_v6 = c.PeerAddress.IsV6();
    thread_id = c.ThreadId();
    server = c.Server;
    consistent = c.Socket.Owner() == c.Server && c.Socket.Handle() == c.Handle &&
                 c.Thread != nullptr && c.Thread->PeerAddress() == c.PeerAddress;
    // Greeting comes last on purpose: once the client has the line, all the values above are
    // stored and can be compared.
    Greet(c);
  });
  TOakSocket client;
  ASSERT_TRUE(Connect(client, running));
  ASSERT_TRUE(Greeted(client));
  EXPECT_EQ(peer.load(), test::kLoopback);
  EXPECT_NE(thread_id.load(), 0u);
  EXPECT_EQ(server.load(), &running.Server());
  EXPECT_TRUE(consistent.load());
}

TEST(OakServer, LaterConnectionsAreServedByTheThreadsOfEndedOnes) {
  std::atomic<uint32_t> thread_id{0};
  RunningServer running([&](TOakConThreadExecute& c) {
    thread_id = c.ThreadId();
    Greet(c);
  });
  std::set<uint32_t> ids;
  for (int i = 0; i < 4; ++i) {
    TOakSocket client;
    ASSERT_TRUE(Connect(client, running));
    ASSERT_TRUE(Greeted(client));
    // Every thread back to waiting for the next connection.
    ASSERT_TRUE(WaitFor(
        [&] {
          // Idle servers are not enough here. A worker still on its way back to waiting could not
          // take the next connection, and the pool might start another thread for it.
          const TOakWorkerPool& workers = running.Server().Workers();
          return running.Server().IsIdle() && workers.Parked() == workers.Threads();
        },
        5000));
    ids.insert(thread_id.load());
  }
  // Zero is the starting value of thread_id, so finding it in the set would mean that a handler
  // ran without an id.
  EXPECT_EQ(ids.count(0u), 0u);
  // The thread that served the first and the one that waited meanwhile.
  EXPECT_LE(ids.size(), 2u);
  EXPECT_LE(running.Server().Workers().Threads(), 2);
}

TEST(OakServer, FailingHandlerStillClosesAndReportsItsEnd) {
  RunningServer running([](TOakConThreadExecute& c) {
    Greet(c);
    // An exception that left a thread's function would end the whole process through
    // std::terminate. The test can only go on if the exception is caught around the handler.
    throw std::runtime_error("handler failed");
  });
  TOakSocket client;
  ASSERT_TRUE(Connect(client, running));
  EXPECT_TRUE(Greeted(client));
  EXPECT_TRUE(test::PeerClosedWithoutData(client));
  EXPECT_TRUE(WaitFor([&] { return running.Server().IsIdle(); }, 5000));
  running.StopLoop();
  EXPECT_EQ(running.Server().Counter().Total(), 0u);
}

TEST(OakServerStress, EveryConnectionIsAnsweredAndCountedBack) {
  constexpr int kClients = 50;
  constexpr int kConnectionsEach = 40;  // 2000 in all
  RunningServer running(Greet);
  ASSERT_TRUE(running.Listening());
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      for (int j = 0; j < kConnectionsEach; ++j) {
        // Declared inside the loop, so each connection is closed before the same client opens its
        // next one.
        TOakSocket client;
        // A failed connect or a missing greeting only leaves the count short, and the comparison
        // with 2000 after the joins reports it.
        if (Connect(client, running) && Greeted(client)) ++answered;
      }
    });
  }
  // The threads use answered and running by reference, so they must end before the result is read
  // and before either goes away.
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kConnectionsEach);
  EXPECT_TRUE(WaitFor([&] { return running.Server().IsIdle(); }, 1000));
  running.StopLoop();
  EXPECT_EQ(running.Server().Counter().Total(), 0u);
}

TEST(OakServerAdmission, MaxConnectionsRefusesAThirdAndAdmitsAgainAfterOneEnds) {
  RunningServer running(GreetAndHold, [](TOakServer& s) { s.MaxConnections = 2; });
  TOakSocket a, b, c, d;
  ASSERT_TRUE(Connect(a, running));
  // Waiting for the greeting proves that this connection is admitted and counted before the next
  // one arrives; without it the order of admission would be left to chance.
  ASSERT_TRUE(Greeted(a));
  ASSERT_TRUE(Connect(b, running));
  ASSERT_TRUE(Greeted(b));
  ASSERT_TRUE(Connect(c, running));
  EXPECT_TRUE(test::PeerClosedWithoutData(c));
  a.CloseHandle();
  // Closing the client only makes the handler's read end. The place is free once that connection
  // is counted back, so connecting earlier could still meet the limit of 2.
  ASSERT_TRUE(WaitFor([&] { return running.Server().ThreadCount() == 1; }, 5000));
  ASSERT_TRUE(Connect(d, running));
  EXPECT_TRUE(Greeted(d));
}

TEST(OakServerAdmission, MaxConnectionsPerUserCountsEachAddressApart) {
  RunningServer running(GreetAndHold, [](TOakServer& s) { s.MaxConnectionsPerUser = 1; });
  TOakSocket first, second, other;
  ASSERT_TRUE(test::ConnectFrom(first, test::kLoopback, running.Port()));
  ASSERT_TRUE(Greeted(first));
  ASSERT_TRUE(test::ConnectFrom(second, test::kLoopback, running.Port()));
  EXPECT_TRUE(test::PeerClosedWithoutData(second));
  ASSERT_TRUE(test::ConnectFrom(other, test::kLoopback2, running.Port()));
  EXPECT_TRUE(Greeted(other));
}

TEST(OakServerAdmission, AnEndedConnectionNoLongerCountsAtTheNextAdmission) {
  // A connection's thread counts its end back before it waits for the next
  // one, so the next admission finds every earlier end counted back.
  RunningServer running(Greet, [](TOakServer& s) { s.MaxConnectionsPerUser = 1; });
  for (int i = 0; i < 5; ++i) {
    TOakSocket client;
    ASSERT_TRUE(Connect(client, running));
    ASSERT_TRUE(Greeted(client)) << "connection " << i;
    ASSERT_TRUE(test::PeerClosedWithoutData(client));
    // Every thread waits again: each end has been counted.
    ASSERT_TRUE(WaitFor(
        [&] {
          const TOakWorkerPool& workers = running.Server().Workers();
          return workers.Parked() == workers.Threads();
        },
        5000));
  }
}

TEST(OakServerAdmission, NegativeLimitsNeverRefuse) {
  RunningServer running(GreetAndHold, [](TOakServer& s) {
    s.MaxConnections = -1;
    s.MaxConnectionsPerUser = -1;
  });
  TOakSocket clients[3];
  // All three stay open together and come from one address, so both the total and the per-address
  // limit are put to the test.
  for (TOakSocket& c : clients) {
    ASSERT_TRUE(Connect(c, running));
    EXPECT_TRUE(Greeted(c));
  }
}

TEST(OakServerAdmission, ALimitRefusalSaysItsTextAndARefusedRangeNothing) {
  class RefuseSecond final : public TOakAddressFilter {
   public:
    bool Refuses(const TIpAddress& address) const override { return address == test::kLoopback2; }
  } filter;
  RunningServer running(GreetAndHold, [&](TOakServer& s) {
    s.MaxConnectionsPerUser = 1;
    s.LimitRefusalText = "421 Too many.\r\n";
    s.IgnoreRanges = &filter;
  });
  TOakSocket first, second, ranged;
  ASSERT_TRUE(test::ConnectFrom(first, test::kLoopback, running.Port()));
  ASSERT_TRUE(Greeted(first));
  ASSERT_TRUE(test::ConnectFrom(second, test::kLoopback, running.Port()));
  std::string line;
  // The first connection still holds the only place of its address, so this one is refused, but it
  // receives the text before the close.
  EXPECT_GT(second.ReadUntil(line, "\n", 0, SocketRetryWait, 100), 0);
  EXPECT_EQ(line, "421 Too many.\r\n");
  // This address has no connection counted, so the limit would admit it. Only the filter refuses
  // it, and then no text is sent.
  ASSERT_TRUE(test::ConnectFrom(ranged, test::kLoopback2, running.Port()));
  EXPECT_TRUE(test::PeerClosedWithoutData(ranged));
}

// Refuses exactly one address. The server gets a plain pointer to it, so the filter has to outlive
// the server.
class RefuseOne final : public TOakAddressFilter {
 public:
  explicit RefuseOne(uint32_t address) : address_(address) {}
  bool Refuses(const TIpAddress& address) const override { return address == address_; }

 private:
  TIpAddress address_;
};

TEST(OakServerAdmission, RefusedRangeIsAskedWithoutAnyLimit) {
  // Declared before the server and therefore destroyed after it, which keeps the pointer in
  // IgnoreRanges valid to the end.
  RefuseOne filter(test::kLoopback2);
  RunningServer running(GreetAndHold, [&](TOakServer& s) { s.IgnoreRanges = &filter; });
  TOakSocket refused, admitted;
  ASSERT_TRUE(test::ConnectFrom(refused, test::kLoopback2, running.Port()));
  EXPECT_TRUE(test::PeerClosedWithoutData(refused));
  ASSERT_TRUE(test::ConnectFrom(admitted, test::kLoopback, running.Port()));
  EXPECT_TRUE(Greeted(admitted));
}

TEST(OakServerStop, StopListeningRefusesNewConnectionsAndRunningHandlersSeeIt) {
  std::atomic<bool> saw_stop{false};
  RunningServer running([&](TOakConThreadExecute& c) {
    Greet(c);
    std::string line;
    c.Socket.ReadUntil(line, "\n", 0, SocketRetryWait, 100);  // ends on the stop
    // Read right after the wait returns, this shows that the stop ended it and not data or a close
    // from the client.
    saw_stop = c.Socket.IsStopping();
  });
  TOakSocket client;
  ASSERT_TRUE(Connect(client, running));
  ASSERT_TRUE(Greeted(client));
  running.StopLoop();
  TOakServer& server = running.Server();
  server.StopListening();
  EXPECT_TRUE(server.Stopping());
  // The handler stores saw_stop before its connection ends, so once the server is idle the value
  // is final.
  EXPECT_TRUE(WaitUntilIdle({&server}, 5000));
  EXPECT_TRUE(saw_stop.load());
  EXPECT_EQ(server.Counter().Total(), 0u);
  TOakSocket late;
  EXPECT_FALSE(Connect(late, running));
}

TEST(OakServerStop, WaitUntilIdleGivesUpOnAThreadThatDoesNotEnd) {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  RunningServer running([&](TOakConThreadExecute&) {
    // From here the handler looks only at release and ignores the stop, so the server cannot
    // become idle until the test allows it.
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  TOakSocket client;
  ASSERT_TRUE(Connect(client, running));
  ASSERT_TRUE(WaitFor([&] { return started.load(); }, 5000));
  running.StopLoop();
  running.Server().StopListening();
  uint64_t start = MonotonicMillis();
  EXPECT_FALSE(WaitUntilIdle({&running.Server()}, 200));
  // The bound asked for is 200 ms; accepting 150 leaves room for coarse timing while still
  // catching a call that returns at once.
  EXPECT_GE(MonotonicMillis() - start, 150u);
  // The handler has to be let go before the test ends, because RunningServer waits for its
  // connections when it is destroyed.
  release = true;
  EXPECT_TRUE(WaitUntilIdle({&running.Server()}, 5000));
}

TEST(OakServerStop, ForceStopOfAThreadThatEndsLaterReleasesItsCountOnce) {
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  RunningServer running([&](TOakConThreadExecute& c) {
    started = true;
    char buffer[16];
    // Without an owner only the forced shutdown can end this read.
    c.Socket.SetOwner(nullptr);
    c.Socket.ReadFully(buffer, sizeof buffer, 1);
    ended = true;
  });
  TOakSocket client;
  ASSERT_TRUE(Connect(client, running));
  ASSERT_TRUE(WaitFor([&] { return started.load(); }, 5000));
  running.StopLoop();
  TOakServer& server = running.Server();
  server.ForceStop();
  // Idle now means that nothing is counted any more, not that every thread has ended: the
  // abandoned one may still be running its handler.
  EXPECT_TRUE(server.IsIdle());
  EXPECT_TRUE(server.HasAbandonedThreads());
  EXPECT_EQ(server.Counter().Total(), 0u);
  EXPECT_TRUE(test::PeerClosedWithoutData(client));  // its socket was shut down
  // The flag is a local that the handler writes by reference, so the test must see it set before
  // it returns. The shutdown of the socket is what lets the read end.
  ASSERT_TRUE(WaitFor([&] { return ended.load(); }, 5000));
  // The abandoned thread's end changes nothing: no second release.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.Counter().Total(), 0u);
  EXPECT_TRUE(server.IsIdle());
}

// A handler that ends just as ForceStop runs is found ended, not abandoned, so
// the server is released at once: by then its thread must be done posting.
TEST(OakServerStop, ReleaseAfterForceStopAsTheHandlerEndsLeavesTheServerUntouched) {
  // The overlap of the handler's end and the stop depends on timing, so a single round would
  // rarely hit it; many rounds try different moments.
  constexpr int kRounds = 200;
  // Static, so the handler needs no capture and a thread that outlasts the stop still finds the
  // flags alive.
  static std::atomic<bool> started{false};
  static std::atomic<bool> go{false};
  for (int round = 0; round < kRounds; ++round) {
    started = false;
    go = false;
    auto server = std::make_unique<TOakServer>();
    // Port 0 lets the system choose a free port, which LocalPort reports once the server listens.
    server->Port = 0;
    server->OnConnection = [](TOakConThreadExecute&) {
      started = true;
      while (!go) std::this_thread::yield();
    };
    ASSERT_TRUE(server->Listen());
    TOakSocket client;
    {
      // The inner scope ends the loop before StopListening, so from there on the test thread alone
      // acts as the service thread.
      ServiceThread loop({server.get()});
      ASSERT_TRUE(client.Connect("127.0.0.1", server->LocalPort()));
      ASSERT_TRUE(WaitFor([] { return started.load(); }, 5000));
    }
    server->StopListening();
    // Lets the handler return only now, so that its end and the ForceStop below run at about the
    // same time.
    go = true;
    // Yields of varying count, so the stop meets the thread's end at many points.
    for (int i = 0; i < round % 8; ++i) std::this_thread::yield();
    server->ForceStop();
    // Follows ForceStop with no wait in between. A worker that was still reporting its end would
    // then touch a server that has been given away for release.
    ReleaseServer(std::move(server));
  }
}

// The whole forced stop in a child process: the handler never returns, the
// stop returns at once, and the process still exits cleanly.
TEST(OakServerStopDeathTest, ForceStopAbandonsAHandlerThatNeverReturns) {
  // This style starts the test program anew for the child instead of only forking, which matters
  // because a fork copies just the calling thread and could leave locks held by the others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each step that can fail exits with its own code, from 2 to 8, so the reported status tells
  // which one it was. Only 0 passes.
  EXPECT_EXIT(
      {
        static std::atomic<bool> started{false};
        auto server = std::make_unique<TOakServer>();
        server->Port = 0;
        server->OnConnection = [](TOakConThreadExecute&) {
          // Set before the endless loop, so the child knows that the handler is running when it
          // begins the stop.
          started = true;
          // Looks at neither the socket nor the server, so no stop or shutdown can end it; the
          // thread lasts until the process exits.
          for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        if (!server->Listen()) std::exit(2);
        TOakSocket client;
        {
          ServiceThread loop({server.get()});
          if (!client.Connect("127.0.0.1", server->LocalPort())) std::exit(3);
          if (!WaitFor([] { return started.load(); }, 5000)) std::exit(4);
        }
        server->StopListening();
        if (WaitUntilIdle({server.get()}, 50)) std::exit(5);
        uint64_t start = MonotonicMillis();
        server->ForceStop();
        if (MonotonicMillis() - start > 1000) std::exit(6);
        if (!server->IsIdle() || server->Counter().Total() != 0) std::exit(7);
        if (!test::PeerClosedWithoutData(client)) std::exit(8);
        ReleaseServer(std::move(server));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OakServerLoop, OneLoopDrivesSeveralServers) {
  std::vector<std::unique_ptr<TOakServer>> servers;
  // The loop and the idle wait take plain pointers, while the vector above owns the servers and
  // must keep them until the loop has stopped.
  std::vector<TOakServer*> all;
  for (int i = 0; i < 2; ++i) {
    servers.push_back(std::make_unique<TOakServer>());
    servers.back()->Port = 0;
    servers.back()->OnConnection = Greet;
    ASSERT_TRUE(servers.back()->Listen());
    all.push_back(servers.back().get());
  }
  // One loop gets both servers, so a greeting from each shows that neither keeps the other from
  // being served.
  ServiceThread loop(all);
  for (TOakServer* s : all) {
    TOakSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", s->LocalPort()));
    EXPECT_TRUE(Greeted(client));
  }
  // The loop has to end before the servers are released, since it works on them through the plain
  // pointers.
  loop.Stop();
  EXPECT_TRUE(WaitUntilIdle(all, 5000));
  for (auto& s : servers) ReleaseServer(std::move(s));
}

}  // namespace
}  // namespace hearth
