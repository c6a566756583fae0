#pragma once
// IPv4 addresses as 32-bit numbers in host byte order (first octet of the
// dotted form in the top byte) and their texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace hearth {

// "%d.%d.%d.%d", most significant octet first.
std::string AddressToText(uint32_t address);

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
