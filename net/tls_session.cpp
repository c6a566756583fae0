/*
 * Carries a socket's bytes through one TLS session. Accept ties the session to the descriptor and
 * must succeed before data can move; until then sends and receives fail. A library call that moves
 * nothing is turned into a wait, the peer's end or a lasting failure, and the readiness it needs
 * is kept for the socket's next wait. Three flags steer the rest: one opens the session for data,
 * one shuts it for good after a fatal error, and one ends only the sending side.
 */
#include "net/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/readiness.h"

namespace hearth {

namespace {

// The reason of the library's first queued error, or `fallback`; the queue
// is emptied either way.
std::string TakeError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : fallback;
}

}  // namespace

TTlsSession::TTlsSession(const TTlsContextPtr& context) : context_(context) {
  // A null context, or a failed allocation, leaves `ssl_` null; Accept then reports the failure.
  if (context_) ssl_ = SSL_new(context_->Get());
}

TTlsSession::~TTlsSession() {
  // Accepts null, and leaves the socket's descriptor open, since SSL_set_fd doesn't take ownership
  // of it.
  SSL_free(ssl_);
}

void TTlsSession::SetSessionIdContext(std::string_view id) {
  if (ssl_ == nullptr) return;
  // Longer ids are cut, so two ids that differ only after their first 32 bytes count as the same.
  const size_t n = std::min<size_t>(id.size(), SSL_MAX_SID_CTX_LENGTH);
  SSL_set_session_id_context(ssl_, reinterpret_cast<const unsigned char*>(id.data()),
                             static_cast<unsigned>(n));
}

void TTlsSession::SendNoTickets() {
  // Call it before Accept, because TLS 1.3 tickets are sent as the handshake completes.
  if (ssl_ != nullptr) SSL_set_num_tickets(ssl_, 0);
}

// Holds the lock through all its waits, so another thread's call that takes the lock blocks until
// the handshake ends. Each turn tries the handshake, then waits for the direction the library
// asked for.
bool TTlsSession::Accept(TOakSocket& socket, int32_t max_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  if (ssl_ == nullptr) {
    failure_ = "no memory for a session";
    return false;
  }
  if (socket.Handle() < 0 || SSL_set_fd(ssl_, socket.Handle()) != 1) {
    failure_ = TakeError("no socket");
    return false;
  }
  const uint64_t deadline = MonotonicMillis() + static_cast<uint64_t>(std::max(0, max_ms));
  for (;;) {
    // SSL_get_error also looks at this thread's error queue, and the code below reads errno: a
    // leftover in either could make a plain wait look fatal.
    ERR_clear_error();
    errno = 0;
    const int result = SSL_accept(ssl_);
    if (result == 1) break;
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      failed_ = true;
      failure_ = error == SSL_ERROR_SYSCALL ? (errno != 0 ? "connection failed"
                                                            : "connection closed in the handshake")
                                            : TakeError("handshake failed");
      ERR_clear_error();
      return false;
    }
    const uint64_t now = MonotonicMillis();
    // Looked at after each try, so a wait that the owner's stop cut short ends here and not in
    // another wait.
    if (socket.IsStopping()) {
      failure_ = "server stopping";
      return false;
    }
    if (now >= deadline) {
      failure_ = "no handshake within the time allowed";
      return false;
    }
    // `now` is below `deadline` here, so the result is at least 1 and at most `max_ms`: 9990 ms
    // into 10000 leaves 10.
    const auto left = static_cast<int32_t>(deadline - now);
    if (error == SSL_ERROR_WANT_READ) {
      socket.WaitReadable(left);
    } else {
      socket.WaitWritable(left);
    }
  }
  ready_ = true;
  // Asked only now, because the kernel can take over sending only once the handshake has produced
  // the keys.
  kernel_send_ = BIO_get_ktls_send(SSL_get_wbio(ssl_)) != 0;
  return true;
}

bool TTlsSession::Resumed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ssl_ != nullptr && ready_ && SSL_session_reused(ssl_) == 1;
}

std::string TTlsSession::Protocol() const {
  std::lock_guard<std::mutex> hold(lock_);
  return ssl_ != nullptr ? SSL_get_version(ssl_) : "";
}

// The caller must hold `lock_` and come straight from the failed call, before anything else
// changes errno or the error queue.
SocketIo TTlsSession::Unmoved(int result) {
  const int error = SSL_get_error(ssl_, result);
  switch (error) {
    // The direction can differ from the caller's own: a read may have to write first, and WaitsFor
    // passes that on.
    case SSL_ERROR_WANT_READ:
      wants_ = kReadable;
      return {0, kSocketWouldBlock};
    case SSL_ERROR_WANT_WRITE:
      wants_ = kWritable;
      return {0, kSocketWouldBlock};
    // `failed_` stays false: the peer has only ended its own side, so answers and our alert can
    // still go out.
    case SSL_ERROR_ZERO_RETURN:  // the peer's close alert
      ERR_clear_error();
      return {-1, kSocketPeerClosed};
    default:
      break;
  }
  // A peer that closes without the alert has still ended its data; anything
  // else ends the session, and no alert may follow.
  const unsigned long code = ERR_peek_error();
  const bool eof = (error == SSL_ERROR_SYSCALL && errno == 0) ||
                   (error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
  ERR_clear_error();
  // Set for a bare close too: this call reports the peer's end, but later ones give
  // kSocketTlsFailed.
  failed_ = true;
  return {-1, eof ? kSocketPeerClosed : kSocketTlsFailed};
}

SocketIo TTlsSession::Receive(char* buffer, int32_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  // `ended_` isn't tested, so the peer's data can still be read after our own alert went out.
  if (!ready_ || failed_) return {-1, kSocketTlsFailed};
  if (size <= 0) return {0, kSocketNoError};
  ERR_clear_error();
  errno = 0;
  size_t got = 0;
  const int result = SSL_read_ex(ssl_, buffer, static_cast<size_t>(size), &got);
  if (result == 1) {
    wants_ = 0;
    return {static_cast<int32_t>(got), kSocketNoError};
  }
  return Unmoved(result);
}

SocketIo TTlsSession::Send(const char* data, int32_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!ready_ || failed_ || ended_) return {-1, kSocketTlsFailed};
  if (length <= 0) return {0, kSocketNoError};
  ERR_clear_error();
  errno = 0;
  size_t put = 0;
  // `put` may be less than `length`, as the context allows partial writes: of 40000 bytes one call
  // may take a single record of 16384, and the caller sends the rest.
  const int result = SSL_write_ex(ssl_, data, static_cast<size_t>(length), &put);
  if (result == 1) {
    wants_ = 0;
    return {static_cast<int32_t>(put), kSocketNoError};
  }
  return Unmoved(result);
}

bool TTlsSession::HasPending() const {
  std::lock_guard<std::mutex> hold(lock_);
  // A 10000-byte record read into a 4096-byte buffer leaves 5904 bytes here that a wait on the
  // descriptor would miss.
  return ssl_ != nullptr && ready_ && !failed_ && SSL_pending(ssl_) > 0;
}

unsigned TTlsSession::WaitsFor(unsigned what) const {
  std::lock_guard<std::mutex> hold(lock_);
  return wants_ != 0 ? wants_ : what;
}

void TTlsSession::EndSending() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!ready_ || failed_ || ended_) return;
  // Set whatever the shutdown returns, so the alert is tried once and later sends are refused.
  ended_ = true;
  ERR_clear_error();
  SSL_shutdown(ssl_);  // sends the alert; the peer's own is not waited for
  ERR_clear_error();
}

bool TTlsSession::CanSendFile() const {
  std::lock_guard<std::mutex> hold(lock_);
  return kernel_send_ && ready_ && !failed_ && !ended_;
}

SocketIo TTlsSession::SendFile(int file_fd, int64_t offset, int32_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!kernel_send_ || !ready_ || failed_ || ended_) return {-1, kSocketTlsFailed};
  ERR_clear_error();
  errno = 0;
  const ossl_ssize_t sent =
      SSL_sendfile(ssl_, file_fd, static_cast<off_t>(offset), static_cast<size_t>(count), 0);
  if (sent > 0) {
    wants_ = 0;
    return {static_cast<int32_t>(sent), kSocketNoError};
  }
  if (sent == 0) return {0, kSocketNoError};  // the file ended
  // Only a full send buffer can be waited out; any other error marks the whole session failed, for
  // reads as well.
  if (SSL_get_error(ssl_, static_cast<int>(sent)) == SSL_ERROR_WANT_WRITE) {
    wants_ = kWritable;
    ERR_clear_error();
    return {0, kSocketWouldBlock};
  }
  ERR_clear_error();
  failed_ = true;
  return {-1, kSocketTlsFailed};
}

}  // namespace hearth
