#include "net/global_lock.h"

namespace hearth {
std::mutex& GlobalLock() {
  // Never destroyed: an abandoned connection thread may still take it at exit.
  static std::mutex* lock = new std::mutex;
  return *lock;
}
}  // namespace hearth
