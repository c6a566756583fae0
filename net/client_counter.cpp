/*
 * Puts one lock around each call to a TOakConnectionCounter, so connection threads can share it.
 */
#include "net/client_counter.h"

namespace hearth {

bool TSharedAddressCounter::TryAdd(const TIpAddress& address, uint32_t limit) {
  // Held over check and add together; otherwise two threads could both take the last place under
  // the limit.
  std::lock_guard hold(lock_);
  if (!counter_.AllowsAddress(address, limit)) return false;
  counter_.Add(address);
  return true;
}

void TSharedAddressCounter::Release(const TIpAddress& address) {
  std::lock_guard hold(lock_);
  counter_.Release(address);
}

uint32_t TSharedAddressCounter::CountOf(const TIpAddress& address) const {
  std::lock_guard hold(lock_);
  return counter_.CountOf(address);
}

}  // namespace hearth
