#pragma once
// TTlsSession: the server's side of one TLS connection over a TOakSocket's
// descriptor. Once its handshake is done it is the socket's stream
// (TOakSocket::SetStream), so the socket's loops, limits and waits work
// unchanged over TLS. Every library call holds the session's lock, so one
// thread may read while another writes (an FTP control connection's replies
// come from its transfers' threads too).
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "net/oak_socket.h"
#include "net/oak_stream.h"
#include "net/tls_context.h"

struct ssl_st;

namespace hearth {

// LastError of a socket whose TLS session failed.
inline constexpr int kSocketTlsFailed = 0x10004;

// Longest a handshake may take.
inline constexpr int32_t kTlsHandshakeMillis = 10000;

class TTlsSession final : public TOakStream {
 public:
  // A session of `context`; IsOpen is false when none could be made.
  explicit TTlsSession(const TTlsContextPtr& context);
  ~TTlsSession() override;
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;

  bool IsOpen() const { return ssl_ != nullptr; }

  // Sessions of one control connection and its data connections: a session
  // resumes only one that was made under the same id (at most 32 bytes).
  void SetSessionIdContext(std::string_view id);

  // No session tickets after the handshake (TLS 1.3): for a connection
  // whose client only writes (an FTP upload), tickets it never reads would
  // turn its close into a reset.
  void SendNoTickets();

  // The server's handshake on `socket`'s descriptor, waiting through the
  // socket's waits (which its owner's stop ends) for at most `max_ms`. True
  // when done; else Failure() says why, in ASCII, and the socket is left as
  // it was for its owner to close.
  bool Accept(TOakSocket& socket, int32_t max_ms);
  const std::string& Failure() const { return failure_; }
  // The handshake resumed an earlier session.
  bool Resumed() const;
  // "TLSv1.3" and the like.
  std::string Protocol() const;

  SocketIo Receive(char* buffer, int32_t size) override;
  SocketIo Send(const char* data, int32_t length) override;
  bool HasPending() const override;
  unsigned WaitsFor(unsigned what) const override;
  void EndSending() override;
  bool CanSendFile() const override;
  SocketIo SendFile(int file_fd, int64_t offset, int32_t count) override;

 private:
  // The result of a call that moved nothing: a wait, the end of the peer's
  // data, or the session's failure.
  SocketIo Unmoved(int result);

  TTlsContextPtr context_;
  ssl_st* ssl_ = nullptr;
  mutable std::mutex lock_;
  unsigned wants_ = 0;  // what the last call that moved nothing waits for
  bool ready_ = false;  // the handshake is done
  bool failed_ = false; // a fatal error: no close alert may follow
  bool ended_ = false;  // the close alert went out
  bool kernel_send_ = false;
  std::string failure_;
};

}  // namespace hearth
