/*
 * Sends a range of a file over a socket, handing it to SendFile or SendFileSome where it can and
 * otherwise reading blocks and writing them. Both ways count the bytes sent in the result, and
 * close the socket when the file ends early or can't be read, since the promised length can no
 * longer be met.
 */
#include "net/file_send.h"

#include <algorithm>
#include <vector>

#include "net/socket_timing.h"
#include "platform/clock.h"
#include "platform/send_file.h"

namespace hearth {

namespace {

// Through a stream that can't send from the kernel: read a block, write it.
FileSendResult SendThroughStream(TOakSocket& socket, int file_fd, int64_t offset,
                                 int64_t length) {
  FileSendResult result;
  // No larger than the range itself; a length of 0 gives an empty block, and the loop never runs.
  std::vector<char> block(static_cast<size_t>(std::min<int64_t>(length, kStreamBlockBytes)));
  while (result.sent < length && socket.CanSend() && !socket.IsStopping()) {
    const auto step = static_cast<int32_t>(
        std::min<int64_t>(length - result.sent, static_cast<int64_t>(block.size())));
    const int32_t got = ReadFileAt(file_fd, block.data(), step, offset + result.sent);
    if (got <= 0) {
      result.file_ended = got == 0;
      result.file_failed = got < 0;
      socket.Close();
      break;
    }
    const int32_t put = socket.WriteFully(block.data(), got, 0);
    // Counted before the short-write test, so a partial write still shows in the result.
    result.sent += put;
    if (put < got) break;  // failed, stalled or stopping: the socket tells
  }
  return result;
}

}  // namespace

FileSendResult SendFileRange(TOakSocket& socket, int file_fd, int64_t offset, int64_t length) {
  TOakStream* stream = socket.Stream();
  if (stream != nullptr && !stream->CanSendFile()) {
    PipeSignalBlock no_pipe_signal;
    return SendThroughStream(socket, file_fd, offset, length);
  }
  FileSendResult result;
  PipeSignalBlock no_pipe_signal;
  // Time of the last progress, renewed whenever bytes go out: the stall limit bounds a standstill,
  // not the whole transfer, so a slow but steady client is kept.
  uint64_t last_move = MonotonicMillis();
  while (result.sent < length && socket.CanSend() && !socket.IsStopping()) {
    const int32_t step =
        static_cast<int32_t>(std::min<int64_t>(length - result.sent, kSendFileMaxStep));
    SocketIo io = stream != nullptr ? stream->SendFile(file_fd, offset + result.sent, step)
                                    : SendFileSome(socket.Handle(), file_fd, offset + result.sent, step);
    if (io.count > 0) {
      result.sent += io.count;
      last_move = MonotonicMillis();
      continue;
    }
    if (io.count < 0) {
      // A negative count may come from the file or the socket; only a read error is marked as the
      // file's failure.
      result.file_failed = IsFileReadError(io.error);
      socket.Close();
      break;
    }
    // Zero bytes without an error means the file ended before the range did, for instance because
    // it was shortened meanwhile.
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
    // Waits only for what is left of the limit: with 30000 set and 12000 passed, 18000. The loop
    // then tests for a stop and tries again.
    socket.WaitWritable(static_cast<int32_t>(stall - waited));  // less than the int32 setting
  }
  return result;
}

}  // namespace hearth
