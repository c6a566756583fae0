/*
 * Wraps the TCP socket calls, turning errno into the codes of the header and addresses into host
 * byte order. Sends and receives report through SocketIo, where "try again" is a count of 0 and a
 * real failure is -1. The accept path shares one spare descriptor across the process: opening
 * sockets and successful accepts refill it, and AcceptOne spends it when descriptors run out. A
 * mutex guards the spare itself, and a shared mutex keeps other accepts away while it is spent.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace hearth {

// The header spells these codes as plain numbers. On a platform whose errno values differ the
// build stops here, instead of a retry being taken for a failure at run time.
static_assert(kSocketWouldBlock == EAGAIN && EAGAIN == EWOULDBLOCK);
static_assert(kSocketNotSocket == ENOTSOCK);

namespace {

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

// Call it straight after the failed call, before anything else can change errno. EINTR counts as
// "try again", and an errno of 0 becomes EIO so that a failure never reads as kSocketNoError.
int ErrorOfFailedCall() {
  int e = errno;
  if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return kSocketWouldBlock;
  return e == 0 ? EIO : e;
}

// The spare descriptor of AcceptOne: open while nothing needs it.
std::mutex& SpareLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: used until exit
  return *lock;
}
// Accepts from several threads hold this shared, and the refusal with the
// spare holds it alone: the number the spare frees is for the connection it
// refuses, never taken by another thread's accept meanwhile.
std::shared_mutex& AcceptGate() {
  static std::shared_mutex* gate = new std::shared_mutex;  // never destroyed: used until exit
  return *gate;
}
// Read and changed only under SpareLock.
int spare_fd = -1;
std::atomic<bool> spare_missing{true};  // lets a successful accept take it back

// The caller holds SpareLock. An open spare is kept, so two threads that both saw spare_missing
// open just one. When the open fails the flag stays true and a later socket or accept tries again.
// Relaxed order is enough because the flag is only a hint; spare_fd itself is read under the lock.
void OpenSpareLocked() {
  if (spare_fd < 0) spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  spare_missing.store(spare_fd < 0, std::memory_order_relaxed);
}

bool IsOutOfResources(int e) {
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

bool IsConnectionOwnError(int e) {
  // Errors that belong to the one waiting connection, not to the listener.
  return e == ECONNABORTED || e == EPROTO || e == EPERM || e == ENETDOWN || e == ENOPROTOOPT ||
         e == EHOSTDOWN || e == ENONET || e == EHOSTUNREACH || e == EOPNOTSUPP ||
         e == ENETUNREACH || e == ETIMEDOUT || e == ECONNRESET;
}

}  // namespace

namespace {

UniqueFd OpenTcpSocketOf(int family) {
  if (spare_missing.load(std::memory_order_relaxed)) {
    // Keep the spare of AcceptOne ready before descriptors run short.
    std::lock_guard<std::mutex> hold(SpareLock());
    OpenSpareLocked();
  }
  return UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// The address of a socket address of either family; false for another.
bool AddressOf(const sockaddr_storage& ss, TIpAddress& address, uint16_t& port) {
  if (ss.ss_family == AF_INET) {
    const auto& sa = reinterpret_cast<const sockaddr_in&>(ss);
    address = TIpAddress(ntohl(sa.sin_addr.s_addr));
    port = ntohs(sa.sin_port);
    return true;
  }
  if (ss.ss_family == AF_INET6) {
    const auto& sa = reinterpret_cast<const sockaddr_in6&>(ss);
    TIpAddress::Bytes16 bytes;
    // These bytes stay in network order, unlike the IPv4 number, which is swapped to host order.
    std::memcpy(bytes.data(), sa.sin6_addr.s6_addr, bytes.size());
    address = TIpAddress::FromV6(bytes);
    port = ntohs(sa.sin6_port);
    return true;
  }
  return false;
}

}  // namespace

UniqueFd OpenTcpSocket() { return OpenTcpSocketOf(AF_INET); }

UniqueFd OpenTcpSocket6() { return OpenTcpSocketOf(AF_INET6); }

bool BindIPv6Any(int fd, uint16_t port) {
  int on = 1;
  // This has to come before the bind, as Linux refuses to change the option on a bound socket.
  if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return false;
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(port);
  sa.sin6_addr = in6addr_any;
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool LocalAddressOf(int fd, TIpAddress& address, uint16_t& port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 && AddressOf(ss, address, port);
}

bool PeerAddressOf(int fd, TIpAddress& address, uint16_t& port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 && AddressOf(ss, address, port);
}

bool SetReuseAddress(int fd) {
  int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool SetNoDelay(int fd) {
  int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool SetUrgentInline(int fd) {
  int on = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) == 0;
}

bool BindIPv4(int fd, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeAddress(address, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool StartListening(int fd, int backlog) {
  return ::listen(fd, backlog == kBacklogSystemMax ? SOMAXCONN : backlog) == 0;
}

ConnectStart StartConnect(int fd, uint32_t address, uint16_t port) {
  sockaddr_in sa = MakeAddress(address, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    return ConnectStart::kConnected;
  }
  // An interrupted connect goes on in the background, so EINTR is handled like EINPROGRESS: wait
  // for writability, then ask for the pending error.
  return (errno == EINPROGRESS || errno == EINTR) ? ConnectStart::kInProgress
                                                  : ConnectStart::kFailed;
}

// Reading SO_ERROR also clears it, so the cause of a failed connect is seen once; keep the value.
// If getsockopt itself fails, that call's own error is returned instead.
int PendingSocketError(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return ErrorOfFailedCall();
  return error;
}

// May send only part: of 1000 bytes a nearly full socket buffer might take 300, giving count 300
// and no error, and the caller sends the rest later. A length of 0 or less makes no call.
SocketIo SendSome(int fd, const char* data, int32_t length) {
  SocketIo io;
  if (length <= 0) return io;
  ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n >= 0) {
    io.count = static_cast<int32_t>(n);
    return io;
  }
  io.error = ErrorOfFailedCall();
  io.count = io.error == kSocketWouldBlock ? 0 : -1;
  return io;
}

SocketIo ReceiveSome(int fd, char* buffer, int32_t size) {
  SocketIo io;
  if (size <= 0) return io;
  ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), 0);
  if (n > 0) {
    io.count = static_cast<int32_t>(n);
    return io;
  }
  // A result of 0 means end of stream only because a size of 0 or less has already returned above.
  io.error = n == 0 ? kSocketPeerClosed : ErrorOfFailedCall();
  io.count = io.error == kSocketWouldBlock ? 0 : -1;
  return io;
}

bool ShutdownBoth(int fd) {
  return ::shutdown(fd, SHUT_RDWR) == 0;
}
bool ShutdownSending(int fd) {
  return ::shutdown(fd, SHUT_WR) == 0;
}

bool LocalAddressOf(int fd, uint32_t& address, uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // An IPv6 address is cut short to fit sockaddr_in, but the family is still filled in, so this
  // check turns it away and leaves the outputs untouched.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    return false;
  }
  address = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return true;
}

bool PeerAddressOf(int fd, uint32_t& address, uint16_t& port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    return false;
  }
  address = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return true;
}

// Tries a normal accept under the shared gate and sorts its error into a status. Only EMFILE and
// ENFILE lead on to the spare descriptor, since closing a descriptor does not help against a lack
// of memory.
AcceptResult AcceptOne(int listen_fd) {
  AcceptResult result;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int fd = -1;
  int e = 0;
  {
    std::shared_lock<std::shared_mutex> gate(AcceptGate());
    fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Saved before the gate is released, since unlocking might change errno.
    if (fd < 0) e = errno;
  }
  if (fd >= 0) {
    result.status = AcceptStatus::kAccepted;
    result.socket.Reset(fd);
    AddressOf(ss, result.peer_address, result.peer_port);
    if (spare_missing.load(std::memory_order_relaxed)) {
      // Descriptors are free again: take the spare back for the next shortage.
      std::lock_guard<std::mutex> hold(SpareLock());
      OpenSpareLocked();
    }
    return result;
  }
  if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
    result.status = AcceptStatus::kNonePending;
    return result;
  }
  if (IsConnectionOwnError(e)) {
    result.status = AcceptStatus::kDropped;
    return result;
  }
  result.status = AcceptStatus::kNoResources;
  if (e != EMFILE && e != ENFILE) return result;  // no memory, or a broken listener: pause
  // Out of descriptors: give the spare up, take the waiting connection with
  // it and close it at once, then take the spare back.
  std::unique_lock<std::shared_mutex> alone(AcceptGate());
  // Lock order is the gate first, then SpareLock. The other users of SpareLock hold no gate while
  // they take it, so the two can't deadlock.
  std::lock_guard<std::mutex> hold(SpareLock());
  if (spare_fd < 0) return result;
  ::close(spare_fd);
  spare_fd = -1;
  spare_missing.store(true, std::memory_order_relaxed);
  // The listener must be non-blocking: another thread may have emptied the backlog by now, and a
  // waiting accept would hold both locks and stall the others. The number closed above is what
  // lets this call succeed.
  int refused = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  int refuse_error = refused < 0 ? errno : 0;
  if (refused >= 0) {
    ::close(refused);
    result.status = AcceptStatus::kDropped;
  } else if (refuse_error == EAGAIN || refuse_error == EWOULDBLOCK || refuse_error == EINTR) {
    result.status = AcceptStatus::kNonePending;
  } else if (!IsOutOfResources(refuse_error)) {
    result.status = AcceptStatus::kDropped;
  }
  // Runs after the refused connection is closed, so that its number can serve as the spare again.
  // If an open elsewhere takes that number first, spare_missing stays true and a later call
  // refills it.
  OpenSpareLocked();
  return result;
}

}  // namespace hearth
