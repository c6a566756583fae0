#pragma once
// The event queue that stands in for a message window: any thread posts
// notices, the owning thread polls Fd() together with its other descriptors
// and takes them in the order they were posted.
#include <deque>
#include <mutex>
#include <utility>

#include "platform/event_fd.h"

namespace hearth {

template <class Notice>
class EventQueue {
 public:
  bool IsOpen() const { return ready_.IsOpen(); }
  // Readable while notices wait.
  int Fd() const { return ready_.Fd(); }

  // Posts the notices together: the owner takes all of them in one batch.
  // Safe from any thread; never waits for the owner.
  template <class... N>
  void Post(N&&... notices) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool was_empty = waiting_.empty();
    (waiting_.push_back(std::forward<N>(notices)), ...);
    // Raised under the lock: once the owner has taken the notices, the
    // poster touches the queue no more, so the owner may destroy it (a
    // server whose last connection ended), and no write can reach its
    // descriptor after the close, or another file given the same number.
    if (was_empty) ready_.Signal();
  }

  // Takes every waiting notice, oldest first.
  std::deque<Notice> TakeAll() {
    // Lowered first, outside the lock: every notice queued by then is taken
    // below, and the first one posted after the swap finds the queue empty
    // and raises the flag again, so none is left without it.
    ready_.Consume();
    std::deque<Notice> taken;
    std::lock_guard<std::mutex> hold(lock_);
    taken.swap(waiting_);
    return taken;
  }

 private:
  std::mutex lock_;
  // The flag is raised whenever this is not empty (and at times, for a
  // moment, when it is).
  std::deque<Notice> waiting_;
  EventFd ready_;
};

}  // namespace hearth
