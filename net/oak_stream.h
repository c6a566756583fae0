#pragma once
// TOakStream: what a TOakSocket reads and writes through when the bytes of
// its connection are not the bytes on the wire (TLS). A socket without one
// moves its bytes with the platform's calls; one with a stream moves them
// through it, and its loops, limits and waits stay the same.
#include <cstdint>

#include "platform/socket.h"

namespace hearth {

class TOakStream {
 public:
  virtual ~TOakStream() = default;

  // As ReceiveSome and SendSome (platform/socket.h): bytes moved, 0 with
  // kSocketWouldBlock when nothing could move yet, -1 with the error (the
  // end of the peer's data: kSocketPeerClosed).
  virtual SocketIo Receive(char* buffer, int32_t size) = 0;
  virtual SocketIo Send(const char* data, int32_t length) = 0;
  // Bytes received and held by the stream that the kernel no longer shows
  // as readable: a wait for bytes must not sleep while there are some.
  virtual bool HasPending() const = 0;
  // The readiness (kReadable, kWritable) the socket must wait for before
  // the call that moved nothing can go on; a wait for `what` becomes a wait
  // for this.
  virtual unsigned WaitsFor(unsigned what) const = 0;
  // Ends the sending side in the stream's own way, before the socket's
  // shutdown (TLS: the close alert), so the peer can tell the end of the
  // answer from a cut connection. Once only; never blocks.
  virtual void EndSending() = 0;
  // The stream can send file data from the kernel (kernel TLS).
  virtual bool CanSendFile() const { return false; }
  // As SendFileSome (platform/send_file.h), through the stream.
  virtual SocketIo SendFile(int /*file_fd*/, int64_t /*offset*/, int32_t /*count*/) {
    return {-1, kSocketNotSocket};
  }
};

}  // namespace hearth
