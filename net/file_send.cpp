#include "net/file_send.h"

#include <algorithm>

#include "net/socket_timing.h"
#include "platform/clock.h"
#include "platform/send_file.h"

namespace hearth {

FileSendResult SendFileRange(TOakSocket& socket, int file_fd, int64_t offset, int64_t length) {
  FileSendResult result;
  PipeSignalBlock no_pipe_signal;
  uint64_t last_move = MonotonicMillis();
  while (result.sent < length && socket.CanSend() && !socket.IsStopping()) {
    const int32_t step =
        static_cast<int32_t>(std::min<int64_t>(length - result.sent, kSendFileMaxStep));
    SocketIo io = SendFileSome(socket.Handle(), file_fd, offset + result.sent, step);
    if (io.count > 0) {
      result.sent += io.count;
      last_move = MonotonicMillis();
      continue;
    }
    if (io.count < 0) {
      result.file_failed = IsFileReadError(io.error);
      socket.Close();
      break;
    }
    if (io.error == kSocketNoError) {
      result.file_ended = true;
      socket.Close();
      break;
    }
    // The socket's buffer is full: one readiness wait, which the stop ends.
    const uint64_t stall = static_cast<uint64_t>(std::max(0, SocketStallMillis.load()));
    const uint64_t waited = MonotonicMillis() - last_move;
    if (waited >= stall) {
      socket.Close();
      break;
    }
    socket.WaitWritable(static_cast<int32_t>(stall - waited));  // less than the int32 setting
  }
  return result;
}

}  // namespace hearth
