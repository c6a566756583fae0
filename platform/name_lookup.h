#pragma once
// Name lookups: reverse for either family, forward for IPv4. The reverse lookup sits behind
// an interface so that tests can put their own resolver in its place.
#include <cstdint>
#include <string>

#include "platform/ip_address.h"

namespace hearth {

class ReverseResolver {
 public:
  virtual ~ReverseResolver() = default;
  // The official host name of an address; false when the
  // address has no name or the lookup failed. May take as long as the name
  // service takes; called from any thread.
  virtual bool NameOf(const TIpAddress& address, std::string& name) = 0;
};

// The system's resolver (getnameinfo, names required).
ReverseResolver& SystemReverseResolver();

// The first IPv4 address of a host name; false when the lookup fails.
bool ResolveIPv4(const std::string& host, uint32_t& address);

}  // namespace hearth
