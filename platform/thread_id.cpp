#include "platform/thread_id.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hearth {

namespace {

// A thread's id never changes while it runs, so it is asked of the kernel
// once per thread (a pooled thread logs for many connections). The one thread
// of a forked child has an id of its own: the child forgets the cached one.
thread_local uint32_t cached_id = 0;

void ForgetIdInChild() {
  cached_id = 0;
}

const bool kForgetRegistered = pthread_atfork(nullptr, nullptr, &ForgetIdInChild) == 0;

}  // namespace

uint32_t CurrentThreadId() {
  if (cached_id == 0) cached_id = static_cast<uint32_t>(syscall(SYS_gettid));
  return cached_id;
}

}  // namespace hearth
