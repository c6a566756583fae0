#pragma once
// Counts the admitted connections of a listening server, in total and per
// peer IPv4 address, for its connection limits. No lock: only the service
// thread uses it.
#include <cstdint>
#include <vector>

namespace hearth {

class TOakConnectionCounter {
 public:
  uint32_t Total() const { return total_; }

  void Add(uint32_t address);
  // Releases one count of the address. An address without an entry changes
  // nothing, Total included, so an unmatched release can't wrap the total.
  void Release(uint32_t address);
  void Clear();

  uint32_t CountOf(uint32_t address) const;
  // Limit 0 means no limit; limits are unsigned, so -1 from the settings
  // reads as 4294967295.
  bool AllowsAddress(uint32_t address, uint32_t limit) const;
  bool AllowsTotal(uint32_t limit) const;

 private:
  struct Entry {
    uint32_t address;
    int32_t count;  // at least 1 while the entry exists
  };
  uint32_t total_ = 0;
  std::vector<Entry> entries_;  // one per address, searched in order
};

}  // namespace hearth
