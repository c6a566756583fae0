#pragma once
// The admission hook for refused address ranges: a server asks its filter at
// accept whether a peer address lies in a refused range.
#include <cstdint>

#include "platform/ip_address.h"

namespace hearth {

class TOakAddressFilter {
 public:
  virtual ~TOakAddressFilter() = default;
  // True when the address must be refused.
  virtual bool Refuses(const TIpAddress& address) const = 0;
};

}  // namespace hearth
