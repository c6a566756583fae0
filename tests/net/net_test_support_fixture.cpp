/*
 * Implements the helpers that the network tests share. Connections are made over loopback with
 * bounded waits, so a failure shows as false and not as a hang. RunningServer listens first and
 * starts its service thread last, and its destructor undoes this in the opposite order.
 */
#include "net/service_loop.h"
#include "net/socket_timing.h"
#include "net_test_support.h"
#include "platform/readiness.h"
#include "platform/socket.h"

namespace hearth::test {

// The condition is tested before the deadline, so one that already holds succeeds even with a
// limit of 0.
bool WaitFor(const std::function<bool()>& done, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool ConnectMade(UniqueFd& fd, uint16_t port, TOakSocket& client) {
  ConnectStart start = StartConnect(fd.Get(), kLoopback, port);
  if (start == ConnectStart::kFailed) return false;
  // A connect in progress becomes writable when it fails as well, so the pending socket error has
  // to tell the two apart.
  if (start == ConnectStart::kInProgress &&
      (!WaitReady(fd.Get(), kWritable, 5000) || PendingSocketError(fd.Get()) != 0)) {
    return false;
  }
  // Ownership moves only on success; after a failure the descriptor stays with the caller.
  client.SetHandle(std::move(fd));
  return true;
}

bool ConnectFrom(TOakSocket& client, uint32_t local, uint16_t port) {
  UniqueFd fd = OpenTcpSocket();
  return fd.IsOpen() && BindIPv4(fd.Get(), local, 0) && ConnectMade(fd, port, client);
}

void Greet(TOakConThreadExecute& c) {
  c.Socket.SendText("hello\r\n", SocketRetryWait);
}

bool Greeted(TOakSocket& client) {
  std::string line;
  return client.ReadUntil(line, "\r\n", 5000, 1, 100) == 7 && line == "hello\r\n";
}

bool LoopbackPair::Open() {
  if (!server.Listen(0)) return false;
  // The system completes the connection from the listen backlog, so connecting before accepting
  // works on a single thread.
  if (!client.Connect("127.0.0.1", server.LocalPort())) return false;
  return server.AcceptWithin(5000);
}

bool PeerClosedWithoutData(TOakSocket& client) {
  std::string line;
  // A pass limit, so that a connection left open fails instead of stalling.
  int32_t n = client.ReadUntil(line, "\n", 5000, 1, 100);
  return n == -1 && !client.IsAlive();
}

RunningServer::RunningServer(TOakServer::Handler handler,
                             const std::function<void(TOakServer&)>& configure)
    : server_(std::make_unique<TOakServer>()) {
  server_->Port = 0;
  server_->OnConnection = std::move(handler);
  // Runs before Listen, so the limits and filters it sets hold from the first connection.
  if (configure) configure(*server_);
  listening_ = server_->Listen();
  port_ = server_->LocalPort();
  loop_ = std::make_unique<ServiceThread>(std::vector<TOakServer*>{server_.get()});
}

RunningServer::~RunningServer() {
  // Comes first because the wait below runs on this thread, which must then be the only one
  // driving the server.
  loop_->Stop();
  server_->StopListening();
  WaitUntilIdle({server_.get()}, 10000);
  ReleaseServer(std::move(server_));
}

}  // namespace hearth::test
