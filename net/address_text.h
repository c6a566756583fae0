#pragma once
// IPv4 addresses as 32-bit numbers in host byte order (first octet of the
// dotted form in the top byte), IPv6 addresses (TIpAddress), and their texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ip_address.h"

namespace hearth {

// "%d.%d.%d.%d", most significant octet first.
std::string AddressToText(uint32_t address);

// An address in its standard text form: dotted decimal for IPv4, RFC 5952
// for IPv6 (lower-case hex, no leading zeros, the longest run of two or more
// zero groups, the first of equals, as "::").
std::string AddressToText(const TIpAddress& address);

// Strict text of an IPv4 (four decimal parts 0..255) or IPv6 address (RFC
// 4291 text, an IPv4 tail allowed; no brackets, no zone). False otherwise.
bool ParseIpAddress(std::string_view text, TIpAddress& address);

// The text of what an address is counted by (TIpAddress::CountedKey): an
// IPv4 address as itself, an IPv6 one as its /64, "2001:db8:1:2::/64".
std::string CountedKeyText(const TIpAddress& address);

// A range of addresses of one family, both ends included.
struct TAddressRange {
  TIpAddress First;
  TIpAddress Last;
  bool Contains(const TIpAddress& a) const {
    return a.IsV6() == First.IsV6() && !(a < First) && !(Last < a);
  }
};

// One address, or a prefix "address/length" (0..32 for IPv4, 0..128 for
// IPv6; the bits below the length need not be zero). False otherwise.
bool ParseAddressRange(std::string_view text, TAddressRange& range);

// Lenient dotted text as the settings files hold it: blanks are removed, up to
// four parts cut at "."; an empty, missing or non-numeric part is 0; each
// number gives its low 8 bits; parts after the fourth are ignored.
uint32_t TextToAddress(std::string_view text);

// Strict dotted form: exactly four decimal parts of 0..255. False otherwise
// (then the text is a host name to look up).
bool ParseDottedAddress(std::string_view text, uint32_t& address);

inline uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
inline uint16_t SwapBytes16(uint16_t v) {
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// The FTP address form "%d,%d,%d,%d,%d,%d": four octets, then the port's
// high and low byte.
std::string PortAddressText(uint32_t address, uint16_t port);

// Local port of a socket in host byte order; 0 when the platform can't tell.
uint16_t LocalPortOf(int handle);

}  // namespace hearth
