#include "platform/unique_fd.h"

#include <unistd.h>

namespace hearth {

void UniqueFd::Reset(int fd) {
  // close() is never retried: on Linux the descriptor is gone even on EINTR,
  // and a retry could close a descriptor another thread just received.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace hearth
