/*
 * Reads and sets the soft descriptor limit, and finds the next free descriptor by briefly taking
 * it.
 */
#include "platform/file_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace hearth {

uint64_t OpenFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  return static_cast<uint64_t>(r.rlim_cur);
}

bool SetOpenFileLimit(uint64_t limit) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  r.rlim_cur = static_cast<rlim_t>(limit);
  // setrlimit refuses a soft limit above the hard one.
  if (r.rlim_cur > r.rlim_max) r.rlim_cur = r.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

int LowestFreeDescriptor() {
  int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
  // Duplicating fails when descriptor 0 is closed, so an open probes instead.
  if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace hearth
