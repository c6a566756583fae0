#pragma once
// TOakServer: the listening server that the HTTP and FTP servers derive from.
//
// The threads of the server's worker pool (net/worker_pool.h) wait for
// connections on its listening socket themselves: the thread that accepts a
// connection admits it (the total limit, the per-address limit, then the
// refused ranges, under the server's admission lock, which guards the
// thread list and the counter) and serves it as its TOakConnectionThread,
// which calls OnConnection with a TOakConThreadExecute, closes the socket
// when the handler returns and then, still on that thread, removes itself
// from the thread list and releases one count of its peer address. Then the
// thread waits for the next connection. The service thread starts and ends
// the accepting (RunServiceLoop, net/service_loop.h) and runs the stop wait,
// StopListening and ForceStop.
//
// Lifetime: a server may be destroyed only when it is idle and ForceStop
// never abandoned a thread. Release servers with ReleaseServer, which ends
// the accepting first and keeps a server that threads may still touch alive
// until the process exits.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "net/address_filter.h"
#include "net/connection_counter.h"
#include "net/forwarded_for.h"
#include "net/oak_socket.h"
#include "net/worker_pool.h"
#include "platform/event_fd.h"
#include "platform/unique_fd.h"

namespace hearth {

class TOakServer;
class TOakConnectionThread;

// The count of a server's listed connection threads and the handle its stop
// wait sleeps on, apart from the server: the thread whose end makes the
// server idle touches only this after that, so the server may be released
// the moment it is idle.
struct TOakConnectionCount {
  std::atomic<int> listed{0};
  EventFd ended;                      // raised by an end while `watched`
  std::atomic<bool> watched{false};
  // One listed thread fewer; the stop wait is woken when it watches.
  void Ended() {
    listed.fetch_sub(1);
    if (watched.load()) ended.Signal();
  }
};

// What a connection handler receives; lives exactly as long as the connection.
class TOakConThreadExecute {
 public:
  TOakConThreadExecute() = default;
  TOakConThreadExecute(const TOakConThreadExecute&) = delete;
  TOakConThreadExecute& operator=(const TOakConThreadExecute&) = delete;

  int Handle = -1;    // the accepted socket (owned by Thread)
  TOakSocket Socket;  // uses Handle; its Owner is Server
  TOakConnectionThread* Thread = nullptr;
  TIpAddress PeerAddress;  // the peer as the socket shows it
  TOakServer* Server = nullptr;
  // Accepted on the server's TLS listener: the handler makes the handshake.
  bool Tls = false;

  void SetSocket(int handle);
  void SetServer(TOakServer* server);
  // Kernel id of the thread that runs the handler (tags log records).
  uint32_t ThreadId() const;
};

// One admitted connection and the thread that serves it.
class TOakConnectionThread {
 public:
  using Handler = std::function<void(TOakConThreadExecute&)>;

  TOakConnectionThread(TOakServer& server, Handler handler, TIpAddress peer_address, UniqueFd socket,
                       bool tls = false);
  TOakConnectionThread(const TOakConnectionThread&) = delete;
  TOakConnectionThread& operator=(const TOakConnectionThread&) = delete;

  TIpAddress PeerAddress() const { return peer_address_; }
  uint32_t ThreadId() const { return thread_id_.load(std::memory_order_relaxed); }
  TOakConThreadExecute& Context() { return context_; }

 private:
  friend class TOakServer;
  enum class State { kRunning, kEnded, kAbandoned };

  // The thread body; `self` and the list entry keep the object alive until
  // the body has ended and the entry is gone.
  static void Execute(const std::shared_ptr<TOakConnectionThread>& self);
  // The thread's one close of its socket, then its end (off the thread
  // list, one count of its address released) unless ForceStop abandoned it.
  void CloseAndEnd();
  // ForceStop: a running thread's socket is shut down and the thread is
  // marked abandoned (its end changes nothing); false when it has ended.
  bool Abandon();

  TOakServer& server_;
  Handler handler_;
  TIpAddress peer_address_;
  std::atomic<uint32_t> thread_id_{0};
  TOakConThreadExecute context_;

  std::mutex state_lock_;  // guards state_ and the socket's close against ForceStop
  State state_ = State::kRunning;
  UniqueFd socket_;
  // The server's count, kept by the thread for its end.
  std::shared_ptr<TOakConnectionCount> count_;

  // Under the server's admission lock: the list entry while listed.
  bool listed_ = false;
  std::list<std::shared_ptr<TOakConnectionThread>>::iterator entry_;
};

class TOakServer {
 public:
  using Handler = TOakConnectionThread::Handler;

  TOakServer();
  TOakServer(const TOakServer&) = delete;
  TOakServer& operator=(const TOakServer&) = delete;
  virtual ~TOakServer();

  // Settings: set before Listen. The limits may be replaced while the server
  // runs (each value whole); a negative limit reads as a huge unsigned one.
  std::atomic<int32_t> Port{80};
  std::atomic<int32_t> MaxConnections{0};         // 0 = no limit
  std::atomic<int32_t> MaxConnectionsPerUser{0};  // 0 = no limit; an IPv6 peer counts by its /64
  // Listen on "[::]" as well (IPv6 alone there), beside each IPv4 listener.
  std::atomic<bool> ListenIPv6{false};
  Handler OnConnection;
  // Sent (one send that never waits) to a connection refused for one of the
  // two limits before it is closed; empty: closed without a word. Set before
  // Listen.
  std::string LimitRefusalText;
  // Refused address ranges, asked at every accept; owned by the derived server.
  const TOakAddressFilter* IgnoreRanges = nullptr;
  // Proxies that speak for their clients, or null. A connection from one is
  // admitted without the per-address limit and the refused ranges: its
  // client is held to them once the request names it.
  const TTrustedProxies* TrustedProxies = nullptr;

  // Opens the listening socket on all local IPv4 addresses at Port
  // (SO_REUSEADDR, backlog SOMAXCONN), and with ListenIPv6 a second one on
  // all IPv6 addresses at the same port. False when either can't be bound or
  // listened on (then neither listens).
  bool Listen();
  // Opens a second listening socket as Listen does, at `port`, whose
  // connections reach OnConnection with Tls set; they are admitted and
  // counted with the others under the same limits. False when it can't be
  // opened.
  bool ListenTls(int32_t port);
  bool ListeningTls() const { return tls_listen_.IsOpen(); }
  // The TLS port bound; 0 when not listening there. Safe from any thread.
  uint16_t TlsLocalPort() const { return tls_local_port_.load(std::memory_order_acquire); }
  // Sets Stopping, ends the accepting and closes the listening sockets.
  // Service thread.
  void StopListening();
  bool Listening() const { return listen_.IsOpen(); }
  // Read by every socket loop of the connections; only ever turns on.
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Readable from the moment Stopping turns on, for the connections' waits
  // to watch beside their socket, so a waiting connection costs nothing
  // until its socket, its deadline or the stop comes; -1 when no descriptor
  // was left for it (waits then look at Stopping in slices).
  int StopHandle() const { return stop_raised_.Fd(); }
  // The port actually bound (Port 0 picks a free one); 0 when not listening.
  uint16_t LocalPort() const { return local_port_; }

  // No connection thread in the list. Safe from any thread.
  bool IsIdle() const { return ThreadCount() == 0; }
  int ThreadCount() const { return count_->listed.load(); }

  // For threads that did not end in time: shuts each running connection's
  // socket down (so its loops end), releases its count and abandons the
  // thread, then empties the list. Never waits and never frees anything an
  // abandoned thread can still touch; such a thread's end changes nothing.
  // The server must then stay alive until the process exits (ReleaseServer
  // does that). Service thread. A derived server that owns more sockets of
  // its connections may shut those down too, then call this.
  virtual void ForceStop();
  bool HasAbandonedThreads() const { return abandoned_; }

  // The counts as they stand now; safe from any thread.
  TOakConnectionCounter Counter() const;
  // The threads that accept and serve the connections; safe from any thread.
  const TOakWorkerPool& Workers() const { return workers_; }

  // ---- the service thread's side, used by the loops of net/service_loop.h
  // Lets the pool's threads accept on the listening sockets (when there
  // are any), or makes sure one waits there. False when no thread could wait:
  // ask again later.
  bool StartAccepting();
  // Ends the accepting; connections waiting in the backlog stay there. Once
  // it returns, no thread admits a connection any more.
  void StopAccepting();
  // Readable after a connection ended while WatchEnds(true) was set.
  int EndHandle() const { return count_->ended.Fd(); }
  // While `watch` is true, every end of a connection raises EndHandle (the
  // stop wait); otherwise an end raises nothing.
  void WatchEnds(bool watch);
  // Lowers EndHandle.
  void TakeEnds() { count_->ended.Consume(); }

 protected:
  // Admits or refuses one accepted connection: the total limit, the
  // per-address limit, then the refused ranges (the last two not for a
  // trusted proxy), and never once Stopping is set. Admitted: counted,
  // listed, and the job that serves it on the calling thread is returned;
  // refused: shut down and closed (after LimitRefusalText for a limit), and
  // the job is empty. `tls`: accepted on a TLS listener.
  TOakWorkerPool::Job AdmitConnection(UniqueFd socket, TIpAddress peer_address, bool tls = false);

 private:
  friend class TOakConnectionThread;
  // The end of a connection that ForceStop did not abandon: off the list
  // (when still listed), one count of its address released. True when it
  // was listed: the caller then counts it off with TOakConnectionCount's
  // Ended, its last touch of the server's state.
  bool EndConnection(TOakConnectionThread& thread);

  UniqueFd listen_;
  UniqueFd listen6_;
  uint16_t local_port_ = 0;
  UniqueFd tls_listen_;
  UniqueFd tls_listen6_;
  std::atomic<uint16_t> tls_local_port_{0};
  std::atomic<bool> stopping_{false};
  EventFd stop_raised_;  // raised with stopping_, never cleared
  // Guards threads_, the entries' listed_ and counter_; taken after a
  // thread's state lock, never before it.
  mutable std::mutex admission_;
  std::list<std::shared_ptr<TOakConnectionThread>> threads_;
  TOakConnectionCounter counter_;
  const std::shared_ptr<TOakConnectionCount> count_ = std::make_shared<TOakConnectionCount>();
  bool abandoned_ = false;
  // Last member: destroyed first, it ends the accepting.
  TOakWorkerPool workers_;
};

// Keeps an object alive until the process exits, deliberately (it stays
// reachable, so leak checkers don't report it).
void KeepUntilExit(std::shared_ptr<void> object);

// The end of a server's life: ends its accepting; destroys it when it is
// idle and never abandoned a thread; otherwise force-stops what still runs
// and keeps it alive until the process exits.
void ReleaseServer(std::unique_ptr<TOakServer> server);

}  // namespace hearth
