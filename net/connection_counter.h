#pragma once
// Counts the admitted connections of a listening server, in total and per
// peer address (an IPv6 peer by its /64), for its connection limits. No lock: only the service
// thread uses it.
#include <cstdint>
#include <vector>

#include "platform/ip_address.h"

namespace hearth {

class TOakConnectionCounter {
 public:
  uint32_t Total() const { return total_; }

  void Add(const TIpAddress& address);
  // Releases one count of the address. An address without an entry changes
  // nothing, Total included, so an unmatched release can't wrap the total.
  void Release(const TIpAddress& address);
  void Clear();

  uint32_t CountOf(const TIpAddress& address) const;
  // Limit 0 means no limit; limits are unsigned, so -1 from the settings
  // reads as 4294967295.
  bool AllowsAddress(const TIpAddress& address, uint32_t limit) const;
  bool AllowsTotal(uint32_t limit) const;

 private:
  struct Entry {
    TIpAddress address;  // its counted key
    int32_t count;  // at least 1 while the entry exists
  };
  uint32_t total_ = 0;
  std::vector<Entry> entries_;  // one per address, searched in order
};

}  // namespace hearth
