/*
 * Wraps poll for bounded waits on descriptors, and getrusage for counting a thread's sleeps. The
 * single-descriptor waits share one poll call, while the list version writes its answers back into
 * the caller's entries. A failed or interrupted poll looks the same as a timeout, so callers check
 * their own deadline and wait again.
 */
#include "platform/readiness.h"

#include <poll.h>
#include <sys/resource.h>

#include <cstddef>

namespace hearth {

bool WaitReady(int fd, unsigned what, int32_t timeout_ms) {
  return WaitReadyOrRaised(fd, what, -1, timeout_ms);
}

bool WaitReadyOrRaised(int fd, unsigned what, int raised_fd, int32_t timeout_ms) {
  // poll leaves out a negative `fd` (the wait then only times out).
  pollfd p[2]{};
  p[0].fd = fd;
  if (what & kReadable) p[0].events |= POLLIN;
  if (what & kWritable) p[0].events |= POLLOUT;
  p[1].fd = raised_fd;
  p[1].events = POLLIN;
  int n = ::poll(p, raised_fd < 0 ? 1 : 2, timeout_ms < 0 ? -1 : timeout_ms);
  // Only the first entry decides: when raised_fd alone fires, n is 1 and the result is still
  // false.
  return n > 0 && p[0].revents != 0;
}

bool PeerHasHungUp(int fd) {
  if (fd < 0) return true;
  pollfd p{};
  p.fd = fd;
  // POLLRDHUP must be asked for; poll reports POLLHUP and POLLERR unasked.
  p.events = POLLRDHUP;
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int WaitAnyReadable(std::vector<ReadableWatch>& watches, int32_t timeout_ms) {
  std::vector<pollfd> fds(watches.size());
  for (std::size_t i = 0; i < watches.size(); ++i) {
    fds[i].fd = watches[i].fd;
    fds[i].events = POLLIN;
    watches[i].ready = false;
  }
  int n = ::poll(fds.data(), fds.size(), timeout_ms < 0 ? -1 : timeout_ms);
  if (n <= 0) return 0;
  int ready = 0;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    if (fds[i].fd >= 0 && fds[i].revents != 0) {
      watches[i].ready = true;
      ++ready;
    }
  }
  return ready;
}

uint64_t ThreadSleepCount() {
  rusage usage{};
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_nvcsw);
}

}  // namespace hearth
