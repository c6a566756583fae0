#include "net/oak_server.h"

#include <utility>
#include <vector>

#include "platform/socket.h"
#include "platform/thread_id.h"

namespace hearth {

// ---- TOakConThreadExecute

void TOakConThreadExecute::SetSocket(int handle) {
  Handle = handle;
  Socket.SetBorrowedHandle(handle);
}

void TOakConThreadExecute::SetServer(TOakServer* server) {
  Server = server;
  Socket.SetOwner(server);
}

uint32_t TOakConThreadExecute::ThreadId() const {
  return Thread ? Thread->ThreadId() : 0;
}

// ---- TOakConnectionThread

TOakConnectionThread::TOakConnectionThread(TOakServer& server, Handler handler,
                                           TIpAddress peer_address, UniqueFd socket, bool tls)
    : server_(server),
      handler_(std::move(handler)),
      peer_address_(peer_address),
      socket_(std::move(socket)) {
  context_.SetSocket(socket_.Get());
  context_.Thread = this;
  context_.PeerAddress = peer_address;
  context_.Tls = tls;
  context_.SetServer(&server);
}

void TOakConnectionThread::Execute(const std::shared_ptr<TOakConnectionThread>& self) {
  self->thread_id_.store(CurrentThreadId(), std::memory_order_relaxed);
  if (self->handler_) {
    try {
      self->handler_(self->context_);
    } catch (...) {
      // A failing handler still closes its socket and ends as any other.
    }
  }
  self->CloseAndEnd();
}

void TOakConnectionThread::CloseAndEnd() {
  std::lock_guard<std::mutex> hold(state_lock_);
  socket_.Reset();
  if (state_ != State::kRunning) return;  // abandoned by ForceStop: its count went then
  state_ = State::kEnded;
  // Under the state lock: once ForceStop finds the thread ended, its end is
  // counted and it touches the server no more, so the server may go. The
  // count falls last, and after it only the count itself is touched: the
  // server may go as soon as it is idle.
  if (server_.EndConnection(*this)) count_->Ended();
}

bool TOakConnectionThread::Abandon() {
  std::lock_guard<std::mutex> hold(state_lock_);
  if (state_ != State::kRunning) return false;
  state_ = State::kAbandoned;
  // Still open (the close takes this lock too), so this can't hit a number
  // that was handed to another connection.
  if (socket_.IsOpen()) ShutdownBoth(socket_.Get());
  return true;
}

// ---- TOakServer

TOakServer::TOakServer() = default;

TOakServer::~TOakServer() {
  if (Listening()) StopListening();
  workers_.Stop();
}

namespace {

// A listening socket on all local addresses at `port`; not open on failure.
UniqueFd OpenListener(int32_t port, uint16_t& bound) {
  if (port < 0 || port > 0xFFFF) return UniqueFd();
  UniqueFd fd = OpenTcpSocket();
  uint32_t address = 0;
  if (!fd.IsOpen() || !SetReuseAddress(fd.Get()) ||
      !BindIPv4(fd.Get(), kAnyAddress, static_cast<uint16_t>(port)) ||
      !StartListening(fd.Get(), kBacklogSystemMax) || !LocalAddressOf(fd.Get(), address, bound)) {
    return UniqueFd();  // the socket closes with `fd`
  }
  return fd;
}

// With `v6`, a second listener on all local IPv6 addresses at the port the
// IPv4 one bound, for IPv6 alone; not open on failure.
UniqueFd OpenListener6(uint16_t port) {
  UniqueFd fd = OpenTcpSocket6();
  if (!fd.IsOpen() || !SetReuseAddress(fd.Get()) || !BindIPv6Any(fd.Get(), port) ||
      !StartListening(fd.Get(), kBacklogSystemMax)) {
    return UniqueFd();
  }
  return fd;
}

}  // namespace

bool TOakServer::Listen() {
  if (!count_->ended.IsOpen()) return false;
  uint16_t bound = 0;
  UniqueFd fd = OpenListener(Port.load(), bound);
  if (!fd.IsOpen()) return false;
  if (ListenIPv6.load()) {
    listen6_ = OpenListener6(bound);
    if (!listen6_.IsOpen()) return false;
  }
  listen_ = std::move(fd);
  local_port_ = bound;
  return true;
}

bool TOakServer::ListenTls(int32_t port) {
  if (!count_->ended.IsOpen()) return false;
  uint16_t bound = 0;
  UniqueFd fd = OpenListener(port, bound);
  if (!fd.IsOpen()) return false;
  if (ListenIPv6.load()) {
    tls_listen6_ = OpenListener6(bound);
    if (!tls_listen6_.IsOpen()) return false;
  }
  tls_listen_ = std::move(fd);
  tls_local_port_ = bound;
  return true;
}

void TOakServer::StopListening() {
  {
    // Under the admission lock: no connection is admitted after this.
    std::lock_guard<std::mutex> hold(admission_);
    stopping_.store(true, std::memory_order_release);
  }
  stop_raised_.Signal();
  // No thread accepts on the listener once this returns, so it may close.
  workers_.Stop();
  listen_.Reset();
  listen6_.Reset();
  local_port_ = 0;
  tls_listen_.Reset();
  tls_listen6_.Reset();
  tls_local_port_ = 0;
}

bool TOakServer::StartAccepting() {
  // The open listeners, and for each whether it is a TLS one.
  std::vector<int> listeners;
  std::vector<bool> tls;
  for (const UniqueFd* fd : {&listen_, &listen6_, &tls_listen_, &tls_listen6_}) {
    if (!fd->IsOpen()) continue;
    listeners.push_back(fd->Get());
    tls.push_back(fd == &tls_listen_ || fd == &tls_listen6_);
  }
  if (listeners.empty() || Stopping()) return true;  // nothing to accept
  return workers_.Start(std::move(listeners), [this, tls](size_t index, AcceptResult accepted) {
    return AdmitConnection(std::move(accepted.socket), accepted.peer_address, tls[index]);
  });
}

void TOakServer::StopAccepting() {
  workers_.Stop();
}

TOakWorkerPool::Job TOakServer::AdmitConnection(UniqueFd socket, TIpAddress peer_address,
                                                bool tls) {
  std::shared_ptr<TOakConnectionThread> thread;
  bool limit_refusal = false;
  {
    std::lock_guard<std::mutex> hold(admission_);
    const bool proxy = TrustedProxies != nullptr && TrustedProxies->Trusts(peer_address);
    const bool refused_range = IgnoreRanges != nullptr && IgnoreRanges->Refuses(peer_address);
    const bool within_limits =
        counter_.AllowsTotal(static_cast<uint32_t>(MaxConnections.load())) &&
        (proxy ||
         counter_.AllowsAddress(peer_address, static_cast<uint32_t>(MaxConnectionsPerUser.load())));
    const bool admitted = !Stopping() && within_limits && (proxy || !refused_range);
    // A refused range hears nothing; one too many hears why, when the
    // server has a word for it.
    limit_refusal = !Stopping() && !within_limits && !LimitRefusalText.empty() && !refused_range;
    if (admitted) {
      try {
        thread = std::make_shared<TOakConnectionThread>(*this, OnConnection, peer_address,
                                                        std::move(socket), tls);
        threads_.push_back(thread);
      } catch (...) {
        thread = nullptr;  // no memory: refused without a word
      }
    }
    if (thread) {
      counter_.Add(peer_address);
      thread->entry_ = std::prev(threads_.end());
      thread->listed_ = true;
      thread->count_ = count_;
      count_->listed.fetch_add(1);
    }
  }
  if (!thread) {
    // A socket moved into a thread object that could not be kept is empty:
    // IsOpen tells whether it is still this loop's. NOLINTNEXTLINE(bugprone-use-after-move)
    if (socket.IsOpen()) {
      // The socket's buffer takes the line at once.
      if (limit_refusal) {
        SendSome(socket.Get(), LimitRefusalText.data(),
                 static_cast<int32_t>(LimitRefusalText.size()));
      }
      ShutdownBoth(socket.Get());
    }
    return {};  // closed with `socket`
  }
  return [thread] { TOakConnectionThread::Execute(thread); };
}

bool TOakServer::EndConnection(TOakConnectionThread& thread) {
  std::lock_guard<std::mutex> hold(admission_);
  counter_.Release(thread.PeerAddress());
  if (!thread.listed_) return false;  // ForceStop took it off and counted it
  thread.listed_ = false;
  threads_.erase(thread.entry_);  // may drop the last hold but the thread's own
  return true;
}

void TOakServer::WatchEnds(bool watch) {
  count_->watched.store(watch);
}

TOakConnectionCounter TOakServer::Counter() const {
  std::lock_guard<std::mutex> hold(admission_);
  return counter_;
}

void TOakServer::ForceStop() {
  std::list<std::shared_ptr<TOakConnectionThread>> running;
  {
    std::lock_guard<std::mutex> hold(admission_);
    running.swap(threads_);
    for (std::shared_ptr<TOakConnectionThread>& thread : running) thread->listed_ = false;
    count_->listed.store(0);
  }
  // Without the admission lock: a thread that ends meanwhile holds its state
  // lock and then takes the admission lock.
  for (std::shared_ptr<TOakConnectionThread>& thread : running) {
    if (thread->Abandon()) {
      std::lock_guard<std::mutex> hold(admission_);
      counter_.Release(thread->PeerAddress());
      abandoned_ = true;
    }
    // Otherwise it ended just now, and released its count itself.
  }
}

// ---- lifetime helpers

void KeepUntilExit(std::shared_ptr<void> object) {
  static std::mutex* lock = new std::mutex;
  static std::vector<std::shared_ptr<void>>* kept = new std::vector<std::shared_ptr<void>>;
  std::lock_guard<std::mutex> hold(*lock);
  kept->push_back(std::move(object));
}

void ReleaseServer(std::unique_ptr<TOakServer> server) {
  if (!server) return;
  // Before the derived server's parts go: no thread admits a connection now.
  server->StopAccepting();
  if (!server->IsIdle()) server->ForceStop();
  if (server->HasAbandonedThreads()) {
    if (server->Listening()) server->StopListening();
    KeepUntilExit(std::shared_ptr<TOakServer>(std::move(server)));
    return;
  }
  server.reset();
}

}  // namespace hearth
