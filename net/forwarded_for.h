#pragma once
// A reverse proxy in front: the list of trusted proxies (TrustedProxy) and
// the client that a trusted proxy names in "X-Forwarded-For". Pure pieces
// and a small thread-safe holder; the pipeline decides what follows.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "net/address_text.h"

namespace hearth {

// The entries of a TrustedProxy value: addresses or prefixes of either
// family ("127.0.0.1", "10.0.0.0/8", "::1", "2001:db8::/32") separated by
// commas or blanks. An entry that doesn't read trusts nobody; `bad` (when
// given) counts such entries.
std::vector<TAddressRange> ParseTrustedProxies(std::string_view text, int* bad = nullptr);

// True when one of the ranges holds the address.
bool IsTrusted(const std::vector<TAddressRange>& trusted, const TIpAddress& address);

enum class TForwardedKind {
  kAbsent,     // no "X-Forwarded-For": the proxy itself stands
  kMalformed,  // an entry that is no address was reached: the proxy stands
  kFound,      // `Client` is the client
};

struct TForwardedClient {
  TForwardedKind Kind = TForwardedKind::kAbsent;
  TIpAddress Client;
};

// The client of the "X-Forwarded-For" values (in the order their fields
// came, each a comma-separated list): the right-most entry that is not
// itself trusted, or the left-most one when all are. An entry is an IPv4
// address with an optional ":port", or an IPv6 address, bare or in brackets
// with an optional ":port"; blanks around it are dropped.
TForwardedClient ClientFromForwardedFor(const std::vector<std::string>& values,
                                        const std::vector<TAddressRange>& trusted);

// The trusted proxies in force, replaced whole and read from any thread.
class TTrustedProxies {
 public:
  void Set(std::vector<TAddressRange> ranges);
  bool Trusts(const TIpAddress& address) const;
  std::shared_ptr<const std::vector<TAddressRange>> List() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const std::vector<TAddressRange>> list_ = std::make_shared<std::vector<TAddressRange>>();
};

}  // namespace hearth
