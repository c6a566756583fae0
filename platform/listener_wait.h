#pragma once
// One thread's wait for a connection on a set of listening sockets, shared
// with other threads that wait the same way: for each waiting connection the
// kernel wakes just one of them (EPOLLEXCLUSIVE), where a poll of the
// listeners would wake them all. Each such wait also watches an end flag (a
// descriptor raised once and never cleared), which ends every one of them.
#include <cstdint>
#include <vector>

#include "platform/unique_fd.h"

namespace hearth {

class ListenerWait {
 public:
  // What Wait reports besides the index of a readable listener.
  static constexpr int kEnded = -1;     // the end flag is raised
  static constexpr int kTimedOut = -2;  // nothing within the time, or an interrupted wait

  // Watches `listeners` (non-blocking listening sockets; their index is what
  // Wait returns) and `end_fd`. IsOpen() is false when no descriptor was left
  // or a socket could not be watched.
  ListenerWait(const std::vector<int>& listeners, int end_fd);
  bool IsOpen() const { return epoll_.IsOpen(); }

  // Waits at most `timeout_ms` ms (-1: no bound) until a connection comes
  // to a listener (its index) or the end flag is raised (kEnded); kTimedOut
  // otherwise. The end flag wins when both are seen. Each connection that
  // comes is reported once, to one of the waits of all threads (edge-
  // triggered): a connection that was already waiting before this wait may
  // not be reported, so look at the listeners first (poll) before a wait.
  // A reported connection may have been taken by another thread by the time
  // this one accepts.
  int Wait(int32_t timeout_ms);

 private:
  UniqueFd epoll_;
};

}  // namespace hearth
