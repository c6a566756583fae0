#include "platform/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace hearth {

EventFd::EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void EventFd::Signal() {
  uint64_t one = 1;
  // Fails only when the counter is about to overflow, which leaves it raised.
  [[maybe_unused]] ssize_t n = ::write(fd_.Get(), &one, sizeof one);
}

bool EventFd::Consume() {
  uint64_t value = 0;
  return ::read(fd_.Get(), &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

}  // namespace hearth
