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
    bool was_empty = waiting_.empty();
    (waiting_.push_back(std::forward<N>(notices)), ...);
    if (was_empty) ready_.Signal();
  }

  // Takes every waiting notice, oldest first.
  std::deque<Notice> TakeAll() {
    std::deque<Notice> taken;
    std::lock_guard<std::mutex> hold(lock_);
    if (waiting_.empty()) return taken;
    taken.swap(waiting_);
    ready_.Consume();
    return taken;
  }

 private:
  std::mutex lock_;
  std::deque<Notice> waiting_;  // the flag is raised exactly while this is not empty
  EventFd ready_;
};

}  // namespace hearth
