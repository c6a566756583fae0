/*
 * Turns addresses into host names and host names into IPv4 addresses through the system's blocking
 * resolver calls, converting between the host byte order of TIpAddress and the network order of
 * socket structures.
 */
#include "platform/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace hearth {

namespace {

class SystemResolver final : public ReverseResolver {
 public:
  bool NameOf(const TIpAddress& address, std::string& name) override {
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (address.IsV6()) {
      auto& sa = reinterpret_cast<sockaddr_in6&>(ss);
      sa.sin6_family = AF_INET6;
      std::memcpy(sa.sin6_addr.s6_addr, address.V6().data(), address.V6().size());
      len = sizeof sa;
    } else {
      auto& sa = reinterpret_cast<sockaddr_in&>(ss);
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(address.V4());
      len = sizeof sa;
    }
    char host[NI_MAXHOST];
    // Without NI_NAMEREQD an address that has no name would succeed with its numeric text; on
    // failure `name` keeps its old value.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
      return false;
    }
    name = host;
    return true;
  }
};

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

ReverseResolver& SystemReverseResolver() {
  // Being never destroyed, it stays usable by threads still looking up names during exit.
  static SystemResolver* resolver = new SystemResolver;  // never destroyed
  return *resolver;
}

bool ResolveIPv4(const std::string& host, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      address = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      return true;
    }
  }
  return false;
}

}  // namespace hearth
