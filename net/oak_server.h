#pragma once
// TOakServer: the listening server that the HTTP and FTP servers derive from.
//
// One thread, the service thread, drives a server: it accepts and admits
// connections, and handles the end notices that connection threads post to
// the server's event queue (it alone touches the thread list and the
// counter). Each admitted connection runs on its own TOakConnectionThread,
// which calls OnConnection with a TOakConThreadExecute, closes the socket
// when the handler returns and posts two notices: 64 (remove this thread)
// and 128 (release one count of the peer address). The thread that runs it
// comes from the server's worker pool (net/worker_pool.h) and goes back to it
// after the notices: it serves that one connection from admission to its end
// notice, then waits for a later one. RunServiceLoop and
// WaitUntilIdle (net/service_loop.h) are the service thread's loops.
//
// Lifetime: a server may be destroyed only when it is idle and ForceStop
// never abandoned a thread. Release servers with ReleaseServer, which keeps a
// server that threads may still touch alive until the process exits.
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
#include "platform/event_queue.h"
#include "platform/unique_fd.h"

namespace hearth {

class TOakServer;
class TOakConnectionThread;

// End notices of connection threads, as the service thread receives them.
inline constexpr int32_t kNoticeThreadEnded = 64;
inline constexpr int32_t kNoticeReleaseAddress = 128;

// At most this many waiting connections are accepted in one go before the
// service thread looks at its other descriptors again.
inline constexpr int kAcceptBatch = 32;
// When accepts fail for lack of descriptors or memory and nothing could be
// refused, the listener is left alone this long (no spinning).
inline constexpr int32_t kAcceptPauseMillis = 100;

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

  // The thread body; `self` and the 64 notice keep the object alive until
  // both the body has ended and the notice has been handled.
  static void Execute(std::shared_ptr<TOakConnectionThread> self);
  // The thread's one close of its socket, then its end notices unless
  // ForceStop abandoned it.
  void CloseAndNotifyEnd(const std::shared_ptr<TOakConnectionThread>& self);
  // ForceStop: a running thread's socket is shut down and the thread is
  // marked abandoned (it will post nothing); false when it has already ended.
  bool Abandon();
  // A thread that could not be started: its socket is refused.
  void Refuse();

  TOakServer& server_;
  Handler handler_;
  TIpAddress peer_address_;
  std::atomic<uint32_t> thread_id_{0};
  TOakConThreadExecute context_;

  std::mutex state_lock_;  // guards state_ and the socket's close against ForceStop
  State state_ = State::kRunning;
  UniqueFd socket_;

  // Service thread only: the list entry while listed.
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
  // Sets Stopping and closes the listening sockets. Service thread.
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
  int ThreadCount() const { return thread_count_.load(std::memory_order_acquire); }

  // For threads that did not end in time: shuts each running connection's
  // socket down (so its loops end), releases its count and abandons the
  // thread, then empties the list. Never waits and never frees anything an
  // abandoned thread can still touch; such a thread posts nothing when it
  // ends. The server must then stay alive until the process exits
  // (ReleaseServer does that). Service thread. A derived server that owns
  // more sockets of its connections may shut those down too, then call this.
  virtual void ForceStop();
  bool HasAbandonedThreads() const { return abandoned_; }

  // Service thread only.
  const TOakConnectionCounter& Counter() const { return counter_; }
  // The threads that serve the connections; safe from any thread.
  const TOakWorkerPool& Workers() const { return workers_; }

  // ---- the service thread's side, used by the loops of net/service_loop.h
  // The listening socket, or -1 while not listening.
  int ListenHandle() const { return listen_.Get(); }
  // The IPv6 listening sockets (ListenIPv6), or -1 when there are none.
  int ListenHandle6() const { return listen6_.Get(); }
  int TlsListenHandle6() const { return tls_listen6_.Get(); }
  // The TLS listening socket, or -1.
  int TlsListenHandle() const { return tls_listen_.Get(); }
  // Readable while end notices wait.
  int NoticeHandle() const { return notices_.Fd(); }
  // Milliseconds the listener must still be left alone after a failed
  // accept (0: accept now).
  int32_t AcceptPauseMillis(uint64_t now_ms) const;
  // Accepts and admits what waits on the listening socket (`tls`: on the
  // TLS one).
  void AcceptConnections(uint64_t now_ms, bool tls = false);
  // Handles every waiting end notice (64: remove the thread from the list,
  // 128: release one count of the address); `flag_seen`: NoticeHandle was
  // found readable, and is lowered.
  void HandleNotices(bool flag_seen = true);
  // MonotonicMillis when end notices were last handled; 0: never.
  uint64_t LastEndMillis() const { return last_end_ms_; }
  // While `looks` is true, the service thread takes end notices on its own
  // (at its next wake-up, which comes within a bound it sets itself), so a
  // connection that ends does not wake it; false: every end wakes it.
  void SetLooksForEnds(bool looks) { notices_.SetOwnerLooks(looks); }

 protected:
  // Admits or refuses one accepted connection: the total limit, the
  // per-address limit, then the refused ranges. Admitted: counted and given
  // its thread; refused (or no thread could be started): shut down and
  // closed without a word.
  void AcceptConnection(UniqueFd socket, TIpAddress peer_address, bool tls = false);

 private:
  friend class TOakConnectionThread;
  void PostEnd(std::shared_ptr<TOakConnectionThread> thread, TIpAddress peer_address);
  void AcceptFrom(const UniqueFd& listener, uint64_t now_ms, bool tls);

  struct Notice {
    int32_t event = 0;
    std::shared_ptr<TOakConnectionThread> thread;  // 64: the thread, kept until handled
    TIpAddress address;                            // 128
  };

  UniqueFd listen_;
  UniqueFd listen6_;
  uint16_t local_port_ = 0;
  UniqueFd tls_listen_;
  UniqueFd tls_listen6_;
  std::atomic<uint16_t> tls_local_port_{0};
  std::atomic<bool> stopping_{false};
  EventFd stop_raised_;  // raised with stopping_, never cleared
  EventQueue<Notice> notices_;
  std::list<std::shared_ptr<TOakConnectionThread>> threads_;
  std::atomic<int> thread_count_{0};
  TOakConnectionCounter counter_;
  uint64_t accept_paused_until_ = 0;
  uint64_t last_end_ms_ = 0;
  bool abandoned_ = false;
  // Last member: destroyed first, it lets its parked threads end.
  TOakWorkerPool workers_;
};

// Keeps an object alive until the process exits, deliberately (it stays
// reachable, so leak checkers don't report it).
void KeepUntilExit(std::shared_ptr<void> object);

// The end of a server's life: handles its waiting notices; destroys it when
// it is idle and never abandoned a thread; otherwise force-stops what still
// runs and keeps it alive until the process exits.
void ReleaseServer(std::unique_ptr<TOakServer> server);

}  // namespace hearth
