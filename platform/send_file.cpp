/*
 * Moves file bytes from explicit offsets, by sendfile straight to a socket or by pread into a
 * buffer, and holds SIGPIPE back meanwhile. Either transfer may move less than asked, so the
 * caller advances its own offset by the returned count.
 */
#include "platform/send_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace hearth {

SocketIo SendFileSome(int socket_fd, int file_fd, int64_t offset, int32_t count) {
  SocketIo io;
  if (count <= 0 || offset < 0) return io;
  // sendfile advances this local copy instead of the file's own position.
  off_t at = static_cast<off_t>(offset);
  ssize_t n =
      ::sendfile(socket_fd, file_fd, &at, static_cast<size_t>(std::min(count, kSendFileMaxStep)));
  if (n >= 0) {
    io.count = static_cast<int32_t>(n);
    return io;
  }
  int e = errno;
  if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
    io.error = kSocketWouldBlock;
    return io;
  }
  io.error = e == 0 ? EIO : e;
  io.count = -1;
  return io;
}

bool IsFileReadError(int error) {
  return error == EIO;
}

int32_t ReadFileAt(int file_fd, char* buffer, int32_t count, int64_t offset) {
  if (count <= 0 || offset < 0) return 0;
  for (;;) {
    const ssize_t n =
        ::pread(file_fd, buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

PipeSignalBlock::PipeSignalBlock() {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe, &old) != 0) return;
  was_blocked_ = sigismember(&old, SIGPIPE) == 1;
}

PipeSignalBlock::~PipeSignalBlock() {
  // With SIGPIPE blocked beforehand, the mask stays as it was, and a pending signal may be older
  // than this object, so it is left alone.
  if (was_blocked_) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    const timespec none{0, 0};
    // The zero timeout takes the pending signal without waiting; unblocking first would deliver
    // it.
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace hearth
