#include "net/address_text.h"

#include <cstdio>
#include <limits>

#include "platform/socket.h"

namespace hearth {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address part read by the system's integer rules: optional sign, decimal
// digits, or hexadecimal after "$", "x" or "0x"; anything else, and values
// outside the 32-bit range, read as 0.
int64_t ReadPart(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i >= s.size()) return 0;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    int d = HexDigit(s[i]);
    if (d < 0 || d >= base) return 0;
    value = value * base + d;
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return value;
}

}  // namespace

std::string AddressToText(uint32_t address) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                (address >> 8) & 0xFFu, address & 0xFFu);
  return text;
}

uint32_t TextToAddress(std::string_view text) {
  std::string rest;
  for (char c : text) {
    if (c != ' ') rest += c;
  }
  uint32_t address = 0;
  std::string_view remaining = rest;
  for (int octet = 0; octet < 4; ++octet) {
    size_t dot = remaining.find('.');
    std::string_view part = remaining.substr(0, dot);
    remaining = dot == std::string_view::npos ? std::string_view() : remaining.substr(dot + 1);
    uint32_t value = static_cast<uint32_t>(ReadPart(part)) & 0xFFu;
    address |= value << (8 * (3 - octet));
  }
  return address;
}

bool ParseDottedAddress(std::string_view text, uint32_t& address) {
  uint32_t result = 0;
  for (int octet = 0; octet < 4; ++octet) {
    size_t digits = 0;
    uint32_t value = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9' && digits < 3) {
      value = value * 10 + static_cast<uint32_t>(text.front() - '0');
      text.remove_prefix(1);
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    result = (result << 8) | value;
    if (octet < 3) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return false;
  address = result;
  return true;
}

std::string PortAddressText(uint32_t address, uint16_t port) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u", (address >> 24) & 0xFFu,
                (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu,
                (port >> 8) & 0xFFu, port & 0xFFu);
  return text;
}

uint16_t LocalPortOf(int handle) {
  uint32_t address = 0;
  uint16_t port = 0;
  if (!LocalAddressOf(handle, address, port)) return 0;
  return port;
}

}  // namespace hearth
