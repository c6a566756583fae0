#pragma once
// The admission hook for refused address ranges: a server asks its filter at
// accept whether a peer address lies in a refused range.
#include <cstdint>

namespace hearth {

class TOakAddressFilter {
 public:
  virtual ~TOakAddressFilter() = default;
  // True when the IPv4 address (host byte order) must be refused.
  virtual bool Refuses(uint32_t address) const = 0;
};

}  // namespace hearth
