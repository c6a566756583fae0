/*
 * Connects clients to loopback listeners and checks what ListenerWait reports for them. Wait gives
 * the position of the listener in the list passed at construction, or kTimedOut or kEnded. It only
 * announces connections; accepting them is a separate step.
 */
#include "platform/listener_wait.h"

#include <gtest/gtest.h>

#include "platform/event_fd.h"
#include "platform/socket.h"

namespace hearth {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A listening socket on a free loopback port, and a client connected to it.
struct Listener {
  UniqueFd fd = OpenTcpSocket();
  uint16_t port = 0;
  bool Open() {
    uint32_t address = 0;
    // Binding to port 0 lets the system pick a free port, which LocalAddressOf then reads into
    // port. Connect needs that number, so Open must succeed first.
    return fd.IsOpen() && BindIPv4(fd.Get(), kLoopback, 0) &&
           StartListening(fd.Get(), kBacklogSystemMax) && LocalAddressOf(fd.Get(), address, port);
  }
  UniqueFd Connect() const {
    UniqueFd client = OpenTcpSocket();
    // A connect still under way is no failure; only kFailed closes the socket, which callers see
    // through IsOpen.
    if (StartConnect(client.Get(), kLoopback, port) == ConnectStart::kFailed) client.Reset();
    return client;
  }
};

TEST(ListenerWait, NamesTheListenerAConnectionCameToOnce) {
  Listener a, b;
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  EventFd end;
  ListenerWait wait({a.fd.Get(), b.fd.Get()}, end.Fd());
  ASSERT_TRUE(wait.IsOpen());
  EXPECT_EQ(wait.Wait(0), ListenerWait::kTimedOut);
  UniqueFd client = b.Connect();
  ASSERT_TRUE(client.IsOpen());
  // b stands second in the list, hence 1; a later gives 0.
  EXPECT_EQ(wait.Wait(5000), 1);
  // Reported once, though it still waits to be accepted.
  EXPECT_EQ(wait.Wait(0), ListenerWait::kTimedOut);
  UniqueFd second = a.Connect();
  ASSERT_TRUE(second.IsOpen());
  EXPECT_EQ(wait.Wait(5000), 0);
  EXPECT_EQ(AcceptOne(b.fd.Get()).status, AcceptStatus::kAccepted);
  EXPECT_EQ(AcceptOne(a.fd.Get()).status, AcceptStatus::kAccepted);
}

TEST(ListenerWait, TheRaisedEndFlagEndsEveryWaitAndWinsOverAConnection) {
  Listener a;
  ASSERT_TRUE(a.Open());
  EventFd end;
  ListenerWait first({a.fd.Get()}, end.Fd());
  ListenerWait second({a.fd.Get()}, end.Fd());
  ASSERT_TRUE(first.IsOpen() && second.IsOpen());
  UniqueFd client = a.Connect();
  // Raised after the client connected, so both events are pending and the end flag must win. The
  // first wait must not use the flag up, or the second would miss it.
  end.Signal();
  EXPECT_EQ(first.Wait(5000), ListenerWait::kEnded);
  EXPECT_EQ(second.Wait(5000), ListenerWait::kEnded);
}

TEST(ListenerWait, IsNotOpenWithoutAnEndFlagOrForANonSocket) {
  Listener a;
  ASSERT_TRUE(a.Open());
  EXPECT_FALSE(ListenerWait({a.fd.Get()}, -1).IsOpen());
  EventFd end;
  EXPECT_FALSE(ListenerWait({-1}, end.Fd()).IsOpen());
}

}  // namespace
}  // namespace hearth
