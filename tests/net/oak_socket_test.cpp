#include "net/oak_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/address_text.h"
#include "net/oak_server.h"
#include "net/socket_timing.h"
#include "net_test_support.h"
#include "platform/clock.h"
#include "platform/readiness.h"
#include "platform/socket.h"

namespace hearth {
namespace {

using test::LoopbackPair;

class OakSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pair.Open()); }
  void TearDown() override { SocketStallMillis = kSocketStallMillis; }

  // Waits until the server side has bytes to read.
  void AwaitData() { ASSERT_TRUE(pair.server.WaitReadable(5000)); }

  LoopbackPair pair;
};

int64_t MillisSince(uint64_t start) {
  return static_cast<int64_t>(MonotonicMillis() - start);
}

TEST(OakSocketBasics, EmptySocketIsNotAlive) {
  TOakSocket s;
  EXPECT_FALSE(s.IsAlive());
  EXPECT_EQ(s.LastError(), kSocketNotSocket);
  char b[4];
  EXPECT_EQ(s.RecvRaw(b, 4), -1);
  EXPECT_EQ(s.SendRaw(b, 4), -1);
}

TEST(OakSocketBasics, ConnectRefusesPortZeroAndOutOfRange) {
  TOakSocket s;
  EXPECT_FALSE(s.Connect("127.0.0.1", 0));
  EXPECT_FALSE(s.Connect("127.0.0.1", 65536));
  EXPECT_FALSE(s.IsAlive());
}

TEST(OakSocketBasics, ConnectToClosedPortFailsAndByNameWorks) {
  TOakSocket listener;
  ASSERT_TRUE(listener.Listen(0));
  uint16_t port = listener.LocalPort();
  TOakSocket by_name;
  EXPECT_TRUE(by_name.Connect("localhost", port));
  listener.CloseHandle();  // nobody listens on the port any more
  TOakSocket refused;
  EXPECT_FALSE(refused.Connect("127.0.0.1", port));
  EXPECT_FALSE(refused.IsAlive());
  TOakSocket unknown;
  EXPECT_FALSE(unknown.Connect("no-such-host.invalid", port));
}

TEST(OakSocketBasics, ListenOnPortZeroPicksAFreePortAndAcceptsOnce) {
  TOakSocket listener;
  ASSERT_TRUE(listener.Listen(0));
  EXPECT_NE(listener.LocalPort(), 0);
  EXPECT_EQ(listener.LocalPort(), LocalPortOf(listener.Handle()));
  EXPECT_FALSE(listener.Accepted());

  TOakSocket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", listener.LocalPort()));
  ASSERT_TRUE(listener.AcceptWithin(5000));
  EXPECT_TRUE(listener.Accepted());
  EXPECT_EQ(client.SendText("x", 1), 1);
  std::string got;
  listener.ReadText(got, 1, 1);
  EXPECT_EQ(got, "x");

  // The listener is gone: nobody else can connect to that port.
  TOakSocket late;
  EXPECT_FALSE(late.Connect("127.0.0.1", listener.LocalPort()));
}

TEST(OakSocketBasics, AcceptNowWithNothingWaitingLeavesAFailedSocket) {
  TOakSocket listener;
  ASSERT_TRUE(listener.Listen(0));
  EXPECT_FALSE(listener.AcceptNow());
  EXPECT_TRUE(listener.Accepted());
  EXPECT_FALSE(listener.IsAlive());
  char b[1];
  EXPECT_EQ(listener.Read(b, 1), -1);

  // A Listen that fails leaves the socket empty and Accepted as it was.
  TOakSocket busy;
  ASSERT_TRUE(busy.Listen(0));
  EXPECT_FALSE(listener.Listen(busy.LocalPort()));
  EXPECT_TRUE(listener.Accepted());
  EXPECT_FALSE(listener.IsAlive());
}

TEST_F(OakSocketTest, ReadUntilKeepsTheBytesBehindTheDelimiter) {
  // Request line (14 bytes), one 7-byte header line and the empty line, in one packet.
  ASSERT_EQ(pair.client.SendText("GET / HTTP/1.0\r\nHost: a\r\n\r\n", 1), 27);
  AwaitData();
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 1000, 1, 2000), 16);
  EXPECT_EQ(line, "GET / HTTP/1.0\r\n");
  EXPECT_EQ(pair.server.ReadAhead(), "Host: a\r\n\r\n");
  std::string headers;
  EXPECT_EQ(pair.server.ReadUntil(headers, "\r\n\r\n", 1, 1, 5000), 11);  // one pass is enough
  EXPECT_EQ(headers, "Host: a\r\n\r\n");
  EXPECT_TRUE(pair.server.ReadAhead().empty());
}

TEST_F(OakSocketTest, ReadUntilKeepsReadAheadThatThePassesDidNotReach) {
  std::string pushed = "ab\r\n" + std::string(3000, 'x');
  pair.server.PushBack(pushed, true);
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 10, 1, 2000), 4);
  EXPECT_EQ(line, "ab\r\n");
  EXPECT_EQ(pair.server.ReadAhead(), std::string(3000, 'x'));
}

TEST_F(OakSocketTest, ReadUntilFindsADelimiterSplitAcrossPasses) {
  ASSERT_EQ(pair.client.SendText("abc\r", 1), 4);
  AwaitData();
  std::thread late([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.client.SendText("\nrest", 1);
  });
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 0, 1, 2000), 5);
  late.join();
  EXPECT_EQ(line, "abc\r\n");
}

TEST_F(OakSocketTest, ReadUntilAtTheByteLimitGivesMinusTwo) {
  ASSERT_EQ(pair.client.SendText(std::string(3000, 'a'), 1), 3000);
  AwaitData();
  std::string line = "old";
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 0, 1, 2000), -2);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(pair.server.IsAlive());
}

TEST_F(OakSocketTest, ReadUntilAgainstASilentPeerEndsAfterItsPasses) {
  uint64_t start = MonotonicMillis();
  uint64_t sleeps = ThreadSleepCount();
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 1000, 1, 2000), -1);
  // 1000 passes of 1 ms: about a second, never the stall bound...
  EXPECT_GE(MillisSince(start), 900);
  EXPECT_LT(MillisSince(start), 30000);
  // ...slept in a few stop-check slices, not once per pass.
  EXPECT_LT(ThreadSleepCount() - sleeps, 200u);
  EXPECT_TRUE(pair.server.IsAlive());
}

TEST_F(OakSocketTest, ReadUntilCountsAPassThatFilledItsReadAsOne) {
  // 3000 bytes before the delimiter take three passes of 1024 bytes, none of
  // which waits (a wait of one 5-second pass would show in the bound).
  const std::string pushed = std::string(3000, 'x') + "\r\n";
  uint64_t start = MonotonicMillis();
  std::string line;
  pair.server.PushBack(pushed, true);
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 2, 5000, 10000), -1);
  EXPECT_EQ(pair.server.ReadAhead().size(), 3002u - 2048u);  // the passes took 2048 bytes
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 1, 5000, 10000), 954);
  pair.server.PushBack(pushed, false);
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 3, 5000, 10000), 3002);
  EXPECT_EQ(line, pushed);
  EXPECT_LT(MillisSince(start), 4000);
}

TEST_F(OakSocketTest, WaitForBytesCountsTheSilenceByItsTime) {
  EXPECT_EQ(pair.server.WaitForBytes(5, 20), 5);  // 100 ms of silence
  EXPECT_EQ(pair.server.WaitForBytes(0, 20), 1);  // no pass left still waits one
  ASSERT_EQ(pair.client.SendText("x", 1), 1);
  AwaitData();
  EXPECT_EQ(pair.server.WaitForBytes(1000, 1000), 1);  // bytes wait: at once
}

TEST_F(OakSocketTest, StopIsSeenWithinASliceWhateverThePassWait) {
  TOakServer owner;
  pair.server.SetOwner(&owner);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    owner.StopListening();
  });
  uint64_t start = MonotonicMillis();
  std::string line;
  // One pass alone would be 5 seconds, all of them more than an hour.
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 1000, 5000, 2000), -1);
  stopper.join();
  EXPECT_LT(MillisSince(start), 4000);
  start = MonotonicMillis();
  EXPECT_FALSE(pair.server.WaitReadable(60000));
  EXPECT_LT(pair.server.WaitForBytes(1000, 5000), 1000);
  EXPECT_LT(MillisSince(start), 4000);
}

TEST_F(OakSocketTest, PeerThatHalfClosesStillGetsTheAnswer) {
  ASSERT_EQ(pair.client.SendText("GET / HTTP/1.0\r\n", 1), 16);
  ASSERT_TRUE(ShutdownSending(pair.client.Handle()));
  uint64_t start = MonotonicMillis();
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 1000, 1000, 2000), 16);
  // The end of the peer's data ends reading at once, not after the passes.
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n\r\n", 1000, 1000, 5000), -1);
  EXPECT_LT(MillisSince(start), 4000);
  EXPECT_TRUE(pair.server.PeerEnded());
  EXPECT_FALSE(pair.server.IsAlive());
  EXPECT_TRUE(pair.server.CanSend());
  char b[4];
  EXPECT_EQ(pair.server.Read(b, 4), -1);
  // Sending goes on, and a send that worked doesn't bring reading back.
  EXPECT_EQ(pair.server.SendText("answer\r\n", 1), 8);
  EXPECT_EQ(pair.server.SendText(std::string(300000, 'b'), 1), 300000);
  EXPECT_FALSE(pair.server.IsAlive());
  pair.server.LingerClose(10000);  // nothing more can come: ends at once
  EXPECT_LT(MillisSince(start), 4000);
  EXPECT_FALSE(pair.server.CanSend());
  EXPECT_EQ(pair.client.ReadUntil(line, "\r\n", 0, 1, 100), 8);
  EXPECT_EQ(line, "answer\r\n");
  std::string rest;
  pair.client.ReadText(rest, 400000, 1);
  EXPECT_EQ(rest, std::string(300000, 'b'));
  EXPECT_TRUE(pair.client.PeerEnded());
}

TEST_F(OakSocketTest, PeerCloseEndsTheUnlimitedLoopsAtOnce) {
  ASSERT_EQ(pair.client.SendText("abc", 1), 3);
  pair.client.CloseHandle();
  uint64_t start = MonotonicMillis();
  char buffer[1000];
  EXPECT_EQ(pair.server.ReadFully(buffer, sizeof buffer, 1), 3);
  EXPECT_FALSE(pair.server.IsAlive());
  EXPECT_EQ(pair.server.LastError(), kSocketPeerClosed);
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 0, 1, 2000), -1);
  // Far below the 60-second stall bound.
  EXPECT_LT(MillisSince(start), 10000);
}

TEST_F(OakSocketTest, ReadUntilWithoutLimitEndsWhenThePeerCloses) {
  ASSERT_EQ(pair.client.SendText("no delimiter", 1), 12);
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.client.CloseHandle();
  });
  uint64_t start = MonotonicMillis();
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 0, 1, 2000), -1);
  closer.join();
  EXPECT_LT(MillisSince(start), 10000);
  EXPECT_FALSE(pair.server.IsAlive());
}

TEST_F(OakSocketTest, ReadTakesTheReadAheadFirst) {
  pair.server.PushBack("cd", true);
  pair.server.PushBack("ab", true);
  pair.server.PushBack("", false);
  char buffer[10];
  EXPECT_EQ(pair.server.Read(buffer, 10), 4);  // nothing on the network
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_TRUE(pair.server.IsAlive());
}

TEST_F(OakSocketTest, NothingWaitingIsZeroBytesAndStaysAlive) {
  char buffer[10];
  EXPECT_EQ(pair.server.RecvRaw(buffer, 10), 0);
  EXPECT_TRUE(pair.server.IsAlive());
  EXPECT_EQ(pair.server.LastError(), kSocketWouldBlock);
  std::string some;
  EXPECT_EQ(pair.server.ReadSome(some, 10), 0);
  EXPECT_EQ(some, "");
}

TEST_F(OakSocketTest, ReadSomeAndReadTextCutToWhatArrived) {
  ASSERT_EQ(pair.client.SendText("hello", 1), 5);
  AwaitData();
  std::string some;
  EXPECT_EQ(pair.server.ReadSome(some, 3), 3);
  EXPECT_EQ(some, "hel");
  pair.client.CloseHandle();
  std::string text;
  pair.server.ReadText(text, 100, 1);
  EXPECT_EQ(text, "lo");
}

TEST_F(OakSocketTest, WriteToAClosedPeerFailsWithoutKillingTheProcess) {
  pair.server.CloseHandle();
  std::string block(size_t{64} * 1024, 'z');
  // SIGPIPE is not ignored in this process: a send without MSG_NOSIGNAL
  // would end it here.
  int32_t sent = 0;
  for (int i = 0; i < 100 && pair.client.IsAlive(); ++i) {
    sent += std::max(0, pair.client.SendText(block, 1));
  }
  EXPECT_FALSE(pair.client.IsAlive());
  EXPECT_LT(sent, 100 * 64 * 1024);
  EXPECT_EQ(pair.client.SendText("x", 1), 0);
}

TEST_F(OakSocketTest, CloseShutsDownButKeepsTheDescriptorUntilItsOwnerEnds) {
  int handle = pair.server.Handle();
  pair.server.Close();
  EXPECT_FALSE(pair.server.IsAlive());
  EXPECT_EQ(pair.server.LastError(), kSocketShutDown);
  EXPECT_EQ(pair.server.Handle(), handle);
  EXPECT_TRUE(test::PeerClosedWithoutData(pair.client));
}

TEST_F(OakSocketTest, LingerCloseLetsThePeerReadTheAnswer) {
  // The peer sends far more than is read before the answer; a plain close
  // with unread bytes would reset the connection.
  std::string request(size_t{200} * 1024, 'r');
  std::thread sender([&] { pair.client.SendText(request, 1); });
  AwaitData();
  std::string head;
  pair.server.ReadText(head, 10, 1);
  ASSERT_EQ(pair.server.SendText("answer\r\n", 1), 8);
  pair.server.LingerClose(500);
  sender.join();
  std::string line;
  EXPECT_EQ(pair.client.ReadUntil(line, "\r\n", 0, 1, 100), 8);
  EXPECT_EQ(line, "answer\r\n");
}

TEST_F(OakSocketTest, StalledPeersFailTheUnlimitedLoops) {
  SocketStallMillis = 300;
  char buffer[100];
  EXPECT_EQ(pair.server.ReadFully(buffer, sizeof buffer, 1), 0);
  EXPECT_EQ(pair.server.LastError(), kSocketStalled);
  EXPECT_FALSE(pair.server.IsAlive());

  // A peer that never reads: the send buffers fill, then nothing moves.
  std::string big(size_t{64} * 1024 * 1024, 'w');
  int32_t sent = pair.client.WriteFully(big.data(), static_cast<int32_t>(big.size()), 1);
  EXPECT_LT(sent, static_cast<int32_t>(big.size()));
  EXPECT_EQ(pair.client.LastError(), kSocketStalled);
}

TEST_F(OakSocketTest, StalledReadUntilWithoutLimitFails) {
  SocketStallMillis = 300;
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 0, 1, 2000), -1);
  EXPECT_EQ(pair.server.LastError(), kSocketStalled);
}

TEST_F(OakSocketTest, UnlimitedLoopsSleepUntilReadyNeitherSpinningNorWakingEachPass) {
  SocketStallMillis = 600;
  for (int32_t wait : {0, 1}) {
    ASSERT_TRUE(pair.Open());  // a fresh connection: the stall failed the last one
    uint64_t cpu_before = ProcessCpuMicros();
    uint64_t sleeps = ThreadSleepCount();
    uint64_t start = MonotonicMillis();
    char buffer[100];
    EXPECT_EQ(pair.server.ReadFully(buffer, sizeof buffer, wait), 0);
    int64_t wall_us = MillisSince(start) * 1000;
    int64_t cpu_us = static_cast<int64_t>(ProcessCpuMicros() - cpu_before);
    EXPECT_GE(wall_us, 500 * 1000);
    // A spinning loop would use the whole wall time; this one sleeps in
    // poll, in stop-check slices rather than once per millisecond.
    EXPECT_LT(cpu_us, wall_us / 2);
    EXPECT_LT(ThreadSleepCount() - sleeps, 100u);
  }
}

TEST_F(OakSocketTest, AServersConnectionWaitsInOneSleepUntilItsDeadlineOrTheStop) {
  // The waits of a connection watch its server's stop beside the socket, so
  // a silent client costs no wake-up until the deadline or the stop.
  TOakServer owner;
  pair.server.SetOwner(&owner);
  SocketStallMillis = 600;
  uint64_t sleeps = ThreadSleepCount();
  char buffer[100];
  EXPECT_EQ(pair.server.ReadFully(buffer, sizeof buffer, 0), 0);  // until the stall bound
  EXPECT_LE(ThreadSleepCount() - sleeps, 3u);
  ASSERT_TRUE(pair.Open());
  pair.server.SetOwner(&owner);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    owner.StopListening();
  });
  sleeps = ThreadSleepCount();
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 1000, 5000, 2000), -1);
  stopper.join();
  EXPECT_LE(ThreadSleepCount() - sleeps, 3u);
  EXPECT_TRUE(pair.server.IsAlive());  // stopped, not failed
}

TEST_F(OakSocketTest, OwnersStopEndsTheLoops) {
  TOakServer owner;
  pair.server.SetOwner(&owner);
  EXPECT_FALSE(pair.server.IsStopping());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    owner.StopListening();
  });
  uint64_t start = MonotonicMillis();
  char buffer[100];
  EXPECT_EQ(pair.server.ReadFully(buffer, sizeof buffer, 1000), 0);
  stopper.join();
  EXPECT_TRUE(pair.server.IsStopping());
  EXPECT_LT(MillisSince(start), 5000);
  std::string line;
  EXPECT_EQ(pair.server.ReadUntil(line, "\r\n", 0, 1, 2000), -1);
  EXPECT_TRUE(pair.server.IsAlive());  // stopped, not failed
}

TEST_F(OakSocketTest, AddressesOfTheConnection) {
  EXPECT_EQ(pair.server.LocalAddress(), test::kLoopback);
  EXPECT_EQ(pair.server.PeerAddress(), test::kLoopback);
  EXPECT_EQ(pair.client.PeerAddress(), test::kLoopback);
}

}  // namespace
}  // namespace hearth
