#pragma once
// TCP over IPv4 and IPv6: the socket calls of the network core, each wrapped
// once. IPv4 addresses are numbers in host byte order (first octet of the
// dotted form in the top byte), any address a TIpAddress; ports are in host
// byte order.
//
// Every socket made here is non-blocking and close-on-exec. `errno` is read
// only right after a call that failed; a call that succeeded reports no error.
#include <cstdint>

#include "platform/ip_address.h"
#include "platform/unique_fd.h"

namespace hearth {

// Error codes of failed socket calls: the errno value of the call, or one of
// these (values above the errno range are our own).
inline constexpr int kSocketNoError = 0;
inline constexpr int kSocketWouldBlock = 11;       // EAGAIN, EWOULDBLOCK or EINTR: try again
inline constexpr int kSocketNotSocket = 88;        // ENOTSOCK: no descriptor at all
inline constexpr int kSocketPeerClosed = 0x10001;  // the peer ended its side of the stream

// The address to bind for every local address (INADDR_ANY).
inline constexpr uint32_t kAnyAddress = 0;

// The listening backlog "as large as the system allows" (SOMAXCONN).
inline constexpr int kBacklogSystemMax = -1;

// One send or receive: `count` bytes moved (>= 0), or `count` -1 on failure.
// A call that could not move anything yet gives count 0 and kSocketWouldBlock.
struct SocketIo {
  int32_t count = 0;
  int error = kSocketNoError;
};

// A new TCP socket; not open when none could be made. The first call also
// takes the spare descriptor that AcceptOne gives up when descriptors run out.
UniqueFd OpenTcpSocket();
// A new IPv6 TCP socket, made as OpenTcpSocket makes one.
UniqueFd OpenTcpSocket6();

bool SetReuseAddress(int fd);
// Sends small writes at once (TCP_NODELAY), for a dialogue of short replies
// where the peer's delayed acknowledgement would otherwise hold each back.
bool SetNoDelay(int fd);
// Urgent data stays in the normal stream (SO_OOBINLINE): a client that sends
// a command with its last byte marked urgent (Telnet's synch before ABOR)
// still delivers the whole line.
bool SetUrgentInline(int fd);
bool BindIPv4(int fd, uint32_t address, uint16_t port);
// Binds an IPv6 socket to every local IPv6 address ("[::]") at `port`, for
// IPv6 alone (IPV6_V6ONLY), so that IPv4 keeps its own listener.
bool BindIPv6Any(int fd, uint16_t port);
// `backlog` kBacklogSystemMax asks for SOMAXCONN.
bool StartListening(int fd, int backlog);

enum class ConnectStart { kConnected, kInProgress, kFailed };
// Starts a connect; kInProgress: wait until the socket is writable, then ask
// PendingSocketError.
ConnectStart StartConnect(int fd, uint32_t address, uint16_t port);
// The socket's pending error (SO_ERROR): 0 when a started connect succeeded.
int PendingSocketError(int fd);

// One send that never raises SIGPIPE.
SocketIo SendSome(int fd, const char* data, int32_t length);
// One receive; the peer's end of stream gives count -1 and kSocketPeerClosed.
SocketIo ReceiveSome(int fd, char* buffer, int32_t size);

bool ShutdownBoth(int fd);
bool ShutdownSending(int fd);

bool LocalAddressOf(int fd, uint32_t& address, uint16_t& port);
bool PeerAddressOf(int fd, uint32_t& address, uint16_t& port);
// Either family.
bool LocalAddressOf(int fd, TIpAddress& address, uint16_t& port);
bool PeerAddressOf(int fd, TIpAddress& address, uint16_t& port);

enum class AcceptStatus {
  kAccepted,     // `socket` and the peer fields are set
  kNonePending,  // nothing waits
  kDropped,      // one waiting connection is gone: it failed on its own, or
                 // it was refused for lack of descriptors
  kNoResources,  // out of descriptors or memory and nothing could be refused:
                 // the caller must pause before it tries again
};

struct AcceptResult {
  AcceptStatus status = AcceptStatus::kNonePending;
  UniqueFd socket;
  TIpAddress peer_address;
  uint16_t peer_port = 0;
};

// Accepts one waiting connection from a non-blocking listening socket. When
// the process has run out of descriptors, a spare descriptor kept for this
// purpose is given up for a moment so that the waiting connection can be
// taken and closed at once instead of staying in the backlog forever. Safe
// from several threads at once.
AcceptResult AcceptOne(int listen_fd);

}  // namespace hearth
