/*
 * Checks the socket wrappers, the readiness waits and the descriptor limit against real loopback
 * connections. Most tests open a connected pair first, then drive one end and look at the result
 * on the other. Since calls return at once when nothing can be done, a readiness wait comes before
 * each step that depends on the peer.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/file_limit.h"
#include "platform/readiness.h"

namespace hearth {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A listener on a free loopback port, a client connected to it and the
// accepted side.
struct Connected {
  UniqueFd listener, client, accepted;
  uint16_t port = 0;

  // Returns false at the first step that fails, and the descriptors opened so far stay with the
  // members.
  bool Open() {
    listener = OpenTcpSocket();
    uint32_t address = 0;
    // Binding to port 0 lets the system pick a free port, so the real number has to be read back
    // before the client can connect.
    if (!listener.IsOpen() || !SetReuseAddress(listener.Get()) ||
        !BindIPv4(listener.Get(), kLoopback, 0) ||
        !StartListening(listener.Get(), kBacklogSystemMax) ||
        !LocalAddressOf(listener.Get(), address, port)) {
      return false;
    }
    client = OpenTcpSocket();
    ConnectStart start = StartConnect(client.Get(), kLoopback, port);
    if (start == ConnectStart::kFailed) return false;
    // Writable means only that the connection attempt has ended. The pending error tells whether
    // it succeeded.
    if (!WaitReady(client.Get(), kWritable, 5000) || PendingSocketError(client.Get()) != 0) {
      return false;
    }
    if (!WaitReady(listener.Get(), kReadable, 5000)) return false;
    AcceptResult r = AcceptOne(listener.Get());
    if (r.status != AcceptStatus::kAccepted || r.peer_address != kLoopback) return false;
    accepted = std::move(r.socket);
    return true;
  }
};

TEST(Socket, NothingToReceiveIsWouldBlockNotFailure) {
  Connected c;
  ASSERT_TRUE(c.Open());
  char b[8];
  SocketIo io = ReceiveSome(c.accepted.Get(), b, sizeof b);
  // A count of 0 means nothing yet. The end of the stream gives -1 instead, so callers can tell
  // the two apart.
  EXPECT_EQ(io.count, 0);
  EXPECT_EQ(io.error, kSocketWouldBlock);
  io = SendSome(c.client.Get(), "abc", 3);
  EXPECT_EQ(io.count, 3);
  EXPECT_EQ(io.error, kSocketNoError);
  ASSERT_TRUE(WaitReady(c.accepted.Get(), kReadable, 5000));
  io = ReceiveSome(c.accepted.Get(), b, sizeof b);
  EXPECT_EQ(io.count, 3);
  EXPECT_EQ(io.error, kSocketNoError);
}

TEST(Socket, EndOfStreamIsMinusOneWithPeerClosed) {
  Connected c;
  ASSERT_TRUE(c.Open());
  c.client.Reset();
  ASSERT_TRUE(WaitReady(c.accepted.Get(), kReadable, 5000));
  char b[8];
  SocketIo io = ReceiveSome(c.accepted.Get(), b, sizeof b);
  EXPECT_EQ(io.count, -1);
  EXPECT_EQ(io.error, kSocketPeerClosed);
}

TEST(Socket, AcceptWithNothingWaiting) {
  Connected c;
  ASSERT_TRUE(c.Open());
  // Open() has already accepted the one connection that was made.
  EXPECT_EQ(AcceptOne(c.listener.Get()).status, AcceptStatus::kNonePending);
}

TEST(Socket, ShutdownEndsThePeersStream) {
  Connected c;
  ASSERT_TRUE(c.Open());
  EXPECT_TRUE(ShutdownBoth(c.accepted.Get()));
  ASSERT_TRUE(WaitReady(c.client.Get(), kReadable, 5000));
  char b[8];
  EXPECT_EQ(ReceiveSome(c.client.Get(), b, sizeof b).error, kSocketPeerClosed);
}

TEST(Readiness, WaitEndsAtItsBoundOrWhenReady) {
  Connected c;
  ASSERT_TRUE(c.Open());
  auto start = std::chrono::steady_clock::now();
  const uint64_t sleeps = ThreadSleepCount();
  EXPECT_FALSE(WaitReady(c.accepted.Get(), kReadable, 50));
  // The bound is 10 ms under the requested 50 to allow for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_GT(ThreadSleepCount(), sleeps);  // the wait slept in the kernel
  EXPECT_TRUE(WaitReady(c.accepted.Get(), kWritable, 0));

  // The -1 entry holds no descriptor and must never be marked ready.
  std::vector<ReadableWatch> watches = {{-1}, {c.accepted.Get()}, {c.client.Get()}};
  EXPECT_EQ(WaitAnyReadable(watches, 0), 0);
  SendSome(c.client.Get(), "x", 1);
  EXPECT_EQ(WaitAnyReadable(watches, 5000), 1);
  EXPECT_FALSE(watches[0].ready);
  EXPECT_TRUE(watches[1].ready);
  EXPECT_FALSE(watches[2].ready);
}

TEST(FileLimit, LoweredLimitLeavesNoDescriptor) {
  uint64_t saved = OpenFileLimit();
  int lowest = LowestFreeDescriptor();
  ASSERT_GT(lowest, 0);
  // The limit is one above the highest number allowed. With 5 as the lowest free descriptor, a
  // limit of 5 permits 0 to 4, which are all taken.
  ASSERT_TRUE(SetOpenFileLimit(static_cast<uint64_t>(lowest)));
  int none = LowestFreeDescriptor();
  bool socket_failed = !OpenTcpSocket().IsOpen();
  // Restored before the results are checked, so a failed expectation can't leave later tests
  // without descriptors.
  ASSERT_TRUE(SetOpenFileLimit(saved));
  EXPECT_EQ(none, -1);
  EXPECT_TRUE(socket_failed);
  EXPECT_EQ(LowestFreeDescriptor(), lowest);
}

}  // namespace
}  // namespace hearth
