#pragma once
// Sending a stretch of an open file on a connection by sendfile, with the
// rules of TOakSocket::WriteFully: it goes on until every byte has moved, the
// socket fails, its owner stops, or no byte has moved for SocketStallMillis.
#include <cstdint>

#include "net/oak_socket.h"

namespace hearth {

struct FileSendResult {
  int64_t sent = 0;         // bytes that went out
  bool file_ended = false;  // the file held fewer bytes than asked for
  bool file_failed = false;  // the file could not be read
};

// Sends `length` bytes of the open file `file_fd` from `offset` on `socket`.
// Between steps it waits for the socket to take more, a wait that the
// owner's stop ends at once (see TOakSocket). A stalled socket is
// closed (the connection can't go on), as is one whose file ended early: the
// client then sees a short body rather than bytes that were never promised.
// Over a stream (TLS) the bytes go through it: from the kernel when it can
// (kernel TLS), else read in blocks of kStreamBlockBytes and written with
// WriteFully, which keeps the same stall bound and stop.
FileSendResult SendFileRange(TOakSocket& socket, int file_fd, int64_t offset, int64_t length);

// A block of a file sent through a stream that can't send from the kernel.
inline constexpr int32_t kStreamBlockBytes = 128 * 1024;

}  // namespace hearth
