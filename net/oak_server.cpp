#include "net/oak_server.h"

#include <utility>
#include <vector>

#include "platform/clock.h"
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

void TOakConnectionThread::Execute(std::shared_ptr<TOakConnectionThread> self) {
  self->thread_id_.store(CurrentThreadId(), std::memory_order_relaxed);
  if (self->handler_) {
    try {
      self->handler_(self->context_);
    } catch (...) {
      // A failing handler still closes its socket and reports its end.
    }
  }
  self->CloseAndNotifyEnd(self);
}

void TOakConnectionThread::CloseAndNotifyEnd(const std::shared_ptr<TOakConnectionThread>& self) {
  std::lock_guard<std::mutex> hold(state_lock_);
  socket_.Reset();
  if (state_ != State::kRunning) return;  // abandoned by ForceStop: nothing is posted
  state_ = State::kEnded;
  // Posted under the lock: once ForceStop finds the thread ended, its notices
  // are queued and it touches the server no more, so the server may go.
  server_.PostEnd(self, peer_address_);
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

void TOakConnectionThread::Refuse() {
  std::lock_guard<std::mutex> hold(state_lock_);
  state_ = State::kEnded;
  if (socket_.IsOpen()) ShutdownBoth(socket_.Get());
  socket_.Reset();
}

// ---- TOakServer

TOakServer::TOakServer() = default;

TOakServer::~TOakServer() {
  if (Listening()) StopListening();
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
  if (!notices_.IsOpen()) return false;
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
  if (!notices_.IsOpen()) return false;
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
  stopping_.store(true, std::memory_order_release);
  stop_raised_.Signal();
  listen_.Reset();
  listen6_.Reset();
  local_port_ = 0;
  tls_listen_.Reset();
  tls_listen6_.Reset();
  tls_local_port_ = 0;
}

int32_t TOakServer::AcceptPauseMillis(uint64_t now_ms) const {
  return now_ms >= accept_paused_until_ ? 0 : static_cast<int32_t>(accept_paused_until_ - now_ms);
}

void TOakServer::AcceptConnections(uint64_t now_ms, bool tls) {
  AcceptFrom(tls ? tls_listen_ : listen_, now_ms, tls);
  AcceptFrom(tls ? tls_listen6_ : listen6_, now_ms, tls);
}

void TOakServer::AcceptFrom(const UniqueFd& listener, uint64_t now_ms, bool tls) {
  for (int i = 0; i < kAcceptBatch && listener.IsOpen(); ++i) {
    AcceptResult accepted = AcceptOne(listener.Get());
    switch (accepted.status) {
      case AcceptStatus::kAccepted:
        AcceptConnection(std::move(accepted.socket), accepted.peer_address, tls);
        break;
      case AcceptStatus::kDropped:
        break;
      case AcceptStatus::kNonePending:
        return;
      case AcceptStatus::kNoResources:
        accept_paused_until_ = now_ms + kAcceptPauseMillis;
        return;
    }
  }
}

void TOakServer::AcceptConnection(UniqueFd socket, TIpAddress peer_address, bool tls) {
  // Connections that ended by now are counted back first, also those whose
  // end came during this batch of accepts, so the limits count exactly.
  HandleNotices(false);
  const bool proxy = TrustedProxies != nullptr && TrustedProxies->Trusts(peer_address);
  const bool refused_range = IgnoreRanges != nullptr && IgnoreRanges->Refuses(peer_address);
  const bool within_limits =
      counter_.AllowsTotal(static_cast<uint32_t>(MaxConnections.load())) &&
      (proxy ||
       counter_.AllowsAddress(peer_address, static_cast<uint32_t>(MaxConnectionsPerUser.load())));
  const bool admitted = within_limits && (proxy || !refused_range);
  if (!admitted) {
    // A refused range hears nothing; one too many hears why, when the
    // server has a word for it (the socket's buffer takes it at once).
    if (!within_limits && !LimitRefusalText.empty() && !refused_range) {
      SendSome(socket.Get(), LimitRefusalText.data(),
               static_cast<int32_t>(LimitRefusalText.size()));
    }
    ShutdownBoth(socket.Get());
    return;  // closed with `socket`
  }
  std::shared_ptr<TOakConnectionThread> thread;
  try {
    thread = std::make_shared<TOakConnectionThread>(*this, OnConnection, peer_address,
                                                    std::move(socket), tls);
  } catch (...) {
    if (socket.IsOpen()) ShutdownBoth(socket.Get());
    return;
  }
  counter_.Add(peer_address);
  threads_.push_back(thread);
  thread->entry_ = std::prev(threads_.end());
  thread->listed_ = true;
  thread_count_.fetch_add(1, std::memory_order_release);
  bool started = false;
  try {
    started = workers_.Run([thread] { TOakConnectionThread::Execute(thread); });
  } catch (...) {
    started = false;  // no memory for the job
  }
  if (!started) {
    // No thread: this one connection is refused, the server runs on.
    threads_.erase(thread->entry_);
    thread->listed_ = false;
    thread_count_.fetch_sub(1, std::memory_order_release);
    counter_.Release(peer_address);
    thread->Refuse();
  }
}

void TOakServer::PostEnd(std::shared_ptr<TOakConnectionThread> thread, TIpAddress peer_address) {
  Notice ended;
  ended.event = kNoticeThreadEnded;
  ended.thread = std::move(thread);
  Notice release;
  release.event = kNoticeReleaseAddress;
  release.address = peer_address;
  notices_.PostQuietly(std::move(ended), std::move(release));
}

void TOakServer::HandleNotices(bool flag_seen) {
  std::deque<Notice> batch = flag_seen ? notices_.TakeAll() : notices_.TakeWaiting();
  if (batch.empty()) return;
  last_end_ms_ = MonotonicMillis();
  for (Notice& notice : batch) {
    if (notice.event == kNoticeThreadEnded) {
      TOakConnectionThread* thread = notice.thread.get();
      if (thread != nullptr && thread->listed_) {
        threads_.erase(thread->entry_);
        thread->listed_ = false;
        thread_count_.fetch_sub(1, std::memory_order_release);
      }
    } else if (notice.event == kNoticeReleaseAddress) {
      counter_.Release(notice.address);
    }
  }
  // The ended threads' objects go with the batch.
}

void TOakServer::ForceStop() {
  HandleNotices();  // threads that have ended are removed the normal way
  for (std::shared_ptr<TOakConnectionThread>& thread : threads_) {
    thread->listed_ = false;
    if (thread->Abandon()) {
      counter_.Release(thread->PeerAddress());
      abandoned_ = true;
    }
    // Otherwise it ended just now: its queued 128 notice releases its count.
  }
  threads_.clear();
  thread_count_.store(0, std::memory_order_release);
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
  server->HandleNotices();
  if (!server->IsIdle()) server->ForceStop();
  if (server->HasAbandonedThreads()) {
    if (server->Listening()) server->StopListening();
    KeepUntilExit(std::shared_ptr<TOakServer>(std::move(server)));
    return;
  }
  server.reset();
}

}  // namespace hearth
