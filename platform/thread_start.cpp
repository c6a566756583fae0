#include "platform/thread_start.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace hearth {

namespace {

// The body must not let an exception out, since that would end the process.
void* RunBody(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

// Owns a thread attribute object from its init to its destroy.
class ThreadAttributes {
 public:
  ThreadAttributes() : ok_(pthread_attr_init(&attr_) == 0) {}
  ~ThreadAttributes() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  bool Ok() const { return ok_; }
  pthread_attr_t* Get() { return &attr_; }

 private:
  pthread_attr_t attr_;
  bool ok_;
};

}  // namespace

bool StartDetachedThread(std::function<void()> body, size_t stack_bytes) {
  ThreadAttributes attr;
  if (!attr.Ok() || pthread_attr_setdetachstate(attr.Get(), PTHREAD_CREATE_DETACHED) != 0 ||
      pthread_attr_setstacksize(attr.Get(), std::max<size_t>(stack_bytes, PTHREAD_STACK_MIN)) !=
          0) {
    return false;
  }
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(body));
  } catch (...) {
    return false;  // no memory for it
  }
  pthread_t id;
  if (pthread_create(&id, attr.Get(), &RunBody, owned.get()) != 0) return false;
  static_cast<void>(owned.release());  // the thread owns it now
  return true;
}

}  // namespace hearth
