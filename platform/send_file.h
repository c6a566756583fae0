#pragma once
// Sending file data to a socket inside the kernel (sendfile), without a copy
// through user space.
#include <cstdint>

#include "platform/socket.h"

namespace hearth {

// Largest count of one SendFileSome.
inline constexpr int32_t kSendFileMaxStep = 1 << 30;

// One sendfile of up to `count` bytes of `file_fd` from `offset` to the
// non-blocking socket `socket_fd`; the file's own position is left alone.
// `count` bytes moved (> 0); 0 with kSocketWouldBlock when the socket can take
// nothing yet; 0 with no error when the file holds no byte at `offset` (it
// ended early); -1 with the error on failure. Call it inside a
// PipeSignalBlock, as a send to a closed peer raises SIGPIPE otherwise.
SocketIo SendFileSome(int socket_fd, int file_fd, int64_t offset, int32_t count);

// True for an error of SendFileSome that the file's read caused (an I/O
// error of the disk), not the connection.
bool IsFileReadError(int error);

// One read of up to `count` bytes of `file_fd` at `offset` (pread), the
// file's own position left alone: the bytes read, 0 at the end of the file,
// -1 on failure. For a stream that can't send from the kernel (TLS).
int32_t ReadFileAt(int file_fd, char* buffer, int32_t count, int64_t offset);

// Blocks SIGPIPE on the calling thread while it lives, so a SendFileSome to a
// closed peer fails with EPIPE instead of ending the process; a SIGPIPE that
// such a call left pending on the thread is taken before the earlier signal
// mask comes back.
class PipeSignalBlock {
 public:
  PipeSignalBlock();
  ~PipeSignalBlock();
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  bool was_blocked_ = true;  // nothing to undo
};

}  // namespace hearth
