#include "net/global_lock.h"

namespace hearth {

std::mutex& GlobalLock() {
  // Never destroyed: an abandoned connection thread may still take it at exit.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

GlobalLockHold::GlobalLockHold() {
  std::mutex& lock = GlobalLock();
  for (int i = 0; i < kGlobalLockSpins; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

}  // namespace hearth
