/*
 * Keeps a running total and a short list of counts, looked up by CountedKey, so that IPv6 peers of
 * one /64 share an entry. The Allows methods only look; a caller admits a connection by calling
 * Add afterwards and must pair it with one Release.
 */
#include "net/connection_counter.h"

namespace hearth {

void TOakConnectionCounter::Add(const TIpAddress& peer) {
  const TIpAddress address = peer.CountedKey();
  ++total_;
  for (Entry& e : entries_) {
    if (e.address == address) {
      ++e.count;
      return;
    }
  }
  entries_.push_back({address, 1});
}

void TOakConnectionCounter::Release(const TIpAddress& peer) {
  const TIpAddress address = peer.CountedKey();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->address != address) continue;
    if (total_ > 0) --total_;
    // Dropping the entry at zero keeps the list to addresses that hold connections. The erase
    // invalidates the iterator, hence the return straight after.
    if (--it->count <= 0) entries_.erase(it);
    return;
  }
}

void TOakConnectionCounter::Clear() {
  total_ = 0;
  entries_.clear();
}

uint32_t TOakConnectionCounter::CountOf(const TIpAddress& peer) const {
  const TIpAddress address = peer.CountedKey();
  for (const Entry& e : entries_) {
    if (e.address == address) return static_cast<uint32_t>(e.count);
  }
  return 0;
}

bool TOakConnectionCounter::AllowsAddress(const TIpAddress& address, uint32_t limit) const {
  return limit == 0 || CountOf(address) < limit;
}

bool TOakConnectionCounter::AllowsTotal(uint32_t limit) const {
  return limit == 0 || total_ < limit;
}

}  // namespace hearth
