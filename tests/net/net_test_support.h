#pragma once
// Shared helpers of the network tests: loopback connections, a service
// thread that drives servers, and waiting for a condition without a fixed
// sleep.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/oak_server.h"
#include "net/oak_socket.h"
#include "net/service_thread.h"

namespace hearth::test {

inline constexpr uint32_t kLoopback = 0x7F000001;   // 127.0.0.1
inline constexpr uint32_t kLoopback2 = 0x7F000002;  // 127.0.0.2

// Polls `done` every few ms until it holds or `limit_ms` passed.
bool WaitFor(const std::function<bool()>& done, int limit_ms);

// Connects a socket made earlier to 127.0.0.1:`port` (a connect needs no new
// descriptor) and hands it to `client`.
bool ConnectMade(UniqueFd& fd, uint16_t port, TOakSocket& client);
// A client socket bound to `local` and connected to 127.0.0.1:`port`.
bool ConnectFrom(TOakSocket& client, uint32_t local, uint16_t port);

// A handler that sends one line, "hello\r\n", then returns; and the client's
// check that the line came.
void Greet(TOakConThreadExecute& c);
bool Greeted(TOakSocket& client);

// A connected pair over loopback: `server` is the accepted side.
struct LoopbackPair {
  TOakSocket server;
  TOakSocket client;
  bool Open();
};

// True when the peer closed the connection without sending anything (the
// way a refused connection looks), within a few seconds.
bool PeerClosedWithoutData(TOakSocket& client);

using ServiceThread = TOakServiceThread;

// A listening server driven by a ServiceThread. At its end it stops the
// loop, stops listening, waits for the connections to end and releases the
// server, as the daemon does.
class RunningServer {
 public:
  explicit RunningServer(TOakServer::Handler handler,
                         const std::function<void(TOakServer&)>& configure = {});
  ~RunningServer();
  bool Listening() const { return listening_; }
  uint16_t Port() const { return port_; }
  TOakServer& Server() { return *server_; }
  // Ends the loop; the calling thread is then the service thread.
  void StopLoop() { loop_->Stop(); }

 private:
  std::unique_ptr<TOakServer> server_;
  bool listening_ = false;
  uint16_t port_ = 0;
  std::unique_ptr<ServiceThread> loop_;
};

}  // namespace hearth::test
