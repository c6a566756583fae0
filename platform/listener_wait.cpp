#include "platform/listener_wait.h"

#include <sys/epoll.h>

#include <cstdint>

namespace hearth {

namespace {
constexpr uint32_t kEndTag = UINT32_MAX;
}  // namespace

ListenerWait::ListenerWait(const std::vector<int>& listeners, int end_fd)
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (!epoll_.IsOpen()) return;
  epoll_event end{};
  end.events = EPOLLIN;
  end.data.u32 = kEndTag;
  bool ok = end_fd >= 0 && ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, end_fd, &end) == 0;
  for (size_t i = 0; ok && i < listeners.size(); ++i) {
    epoll_event ready{};
    // Exclusive: one waiter is woken for a connection. Edge-triggered: a
    // connection is reported to a wait once, so the waits of threads that
    // lost it to another do not report it again and again while it waits
    // to be accepted (each a futile accept on the listener's lock).
    ready.events = EPOLLIN | EPOLLEXCLUSIVE | EPOLLET;
    ready.data.u32 = static_cast<uint32_t>(i);
    ok = ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listeners[i], &ready) == 0;
  }
  if (!ok) epoll_.Reset();
}

int ListenerWait::Wait(int32_t timeout_ms) {
  epoll_event events[4];
  int n = ::epoll_wait(epoll_.Get(), events, 4, timeout_ms < 0 ? -1 : timeout_ms);
  if (n <= 0) return kTimedOut;
  int listener = kTimedOut;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u32 == kEndTag) return kEnded;
    if (listener == kTimedOut) listener = static_cast<int>(events[i].data.u32);
  }
  return listener;
}

}  // namespace hearth
