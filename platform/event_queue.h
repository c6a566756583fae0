#pragma once
// The event queue that stands in for a message window: any thread posts
// notices, the owning thread polls Fd() together with its other descriptors
// and takes them in the order they were posted. Notices that need not wake
// the owner can be posted quietly while it has said it looks on its own.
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

  // Posts as Post does, but raises the flag only while the owner does not
  // look on its own (SetOwnerLooks): while it does, it takes them at its
  // next look, and no thread is woken for them.
  template <class... N>
  void PostQuietly(N&&... notices) {
    std::lock_guard<std::mutex> hold(lock_);
    const bool was_empty = waiting_.empty();
    (waiting_.push_back(std::forward<N>(notices)), ...);
    if (was_empty && !owner_looks_) ready_.Signal();  // under the lock, as in Post
  }

  // The owner says it takes waiting notices on its own soon (true), or no
  // longer does (false): then notices already waiting raise the flag now,
  // and every later one raises it as Post does. Owner only.
  void SetOwnerLooks(bool looks) {
    std::lock_guard<std::mutex> hold(lock_);
    if (owner_looks_ == looks) return;
    owner_looks_ = looks;
    if (!looks && !waiting_.empty()) ready_.Signal();
  }

  // Takes every waiting notice, oldest first, without lowering the flag:
  // for a look of the owner's own, when it did not see the flag raised.
  std::deque<Notice> TakeWaiting() {
    std::deque<Notice> taken;
    std::lock_guard<std::mutex> hold(lock_);
    if (!waiting_.empty()) taken.swap(waiting_);
    return taken;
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
  // The flag is raised whenever this is not empty and the owner does not
  // look on its own (and at times, for a moment, when it is empty).
  std::deque<Notice> waiting_;
  bool owner_looks_ = false;
  EventFd ready_;
};

}  // namespace hearth
