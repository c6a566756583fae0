/*
 * Converts IPv4 and IPv6 addresses, ranges and ports between text and numbers. Two readers of
 * dotted text stand side by side: TextToAddress accepts whatever it gets and reads bad parts as 0,
 * while ParseDottedAddress rejects the whole text at the first flaw. ParseIpAddress builds on the
 * strict one, also for the IPv4 tail of an IPv6 address, and ParseAddressRange builds on
 * ParseIpAddress. Apart from the range parser's last check, the strict parsers write their output
 * only on success.
 */
#include "net/address_text.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "platform/socket.h"

namespace hearth {

namespace {

// Returns -1 for a character that is no hex digit; callers test for that before they use the
// value.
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
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  }
  // An empty part, a lone sign or a prefix without digits ends here as 0.
  if (i >= s.size()) return 0;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    int d = HexDigit(s[i]);
    // The digit is held against the base, so "1f" reads as 0 but "$1f" as 31.
    if (d < 0 || d >= base) return 0;
    value = value * base + d;
    // One more than the int32 maximum passes here, because -2147483648 is in range; the check
    // after the sign is applied refuses the positive 2147483648. Stopping inside the loop also
    // keeps a long run of digits from overflowing the int64.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return value;
}

}  // namespace

std::string AddressToText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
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
    // Without another dot the rest becomes empty, so the octets still to come read as 0: "10.1"
    // gives 10.1.0.0.
    remaining = dot == std::string_view::npos ? std::string_view() : remaining.substr(dot + 1);
    // The cast comes before the mask, so a negative part wraps: "-1" gives 255, and "300" gives
    // 44.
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
    // Stops after three digits, which keeps the value below 1000; a fourth digit then fails the
    // dot test or the end test. Leading zeros are read as decimal, so "010" is 10.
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

// Port 5001 is written as "19,137", since 19 * 256 + 137 = 5001.
std::string PortAddressText(uint32_t address, uint16_t port) {
  char text[32];
  std::snprintf(text, sizeof text, "%u,%u,%u,%u,%u,%u", (address >> 24) & 0xFFu,
                (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu,
                (port >> 8) & 0xFFu, port & 0xFFu);
  return text;
}

std::string AddressToText(const TIpAddress& address) {
  if (!address.IsV6()) return AddressToText(address.V4());
  const TIpAddress::Bytes16& b = address.V6();
  uint16_t groups[8];
  // Bytes are joined high first, so the groups are in host order whatever the machine.
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  int best_at = -1;
  int best_len = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the first of two equal runs stays the best.
    if (j - i > best_len) {
      best_at = i;
      best_len = j - i;
    }
    i = j;
  }
  // A single zero group is written as "0", not shortened.
  if (best_len < 2) best_at = -1;
  std::string text;
  char group[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best_at) {
      text += "::";
      // Together with the loop's own step this passes over the whole run: a run of 3 at group 2
      // goes on at group 5.
      i += best_len - 1;
      continue;
    }
    // No colon at the start or straight after "::", which already brings its own.
    if (!text.empty() && text.back() != ':') text += ':';
    std::snprintf(group, sizeof group, "%x", static_cast<unsigned>(groups[i]));
    text += group;
  }
  return text;
}

namespace {

// Up to four hex digits of one IPv6 group.
bool ParseGroup(std::string_view text, uint16_t& group) {
  if (text.empty() || text.size() > 4) return false;
  uint32_t value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  group = static_cast<uint16_t>(value);
  return true;
}

// The groups of one side of "::" (empty text: none); an IPv4 tail counts two.
bool ParseGroups(std::string_view text, bool tail_allowed, std::vector<uint16_t>& groups) {
  // Only an empty side as a whole is accepted, as in "::1". An empty part met later, as after the
  // colon of "1:", goes to ParseGroup and fails.
  if (text.empty()) return true;
  for (;;) {
    const size_t colon = text.find(':');
    const std::string_view part = text.substr(0, colon);
    // Dotted text counts only as the last part, and only where the caller allows a tail: the text
    // before "::" may not end in one.
    if (colon == std::string_view::npos && tail_allowed && part.find('.') != std::string_view::npos) {
      uint32_t v4 = 0;
      if (!ParseDottedAddress(part, v4)) return false;
      groups.push_back(static_cast<uint16_t>(v4 >> 16));
      groups.push_back(static_cast<uint16_t>(v4 & 0xFFFF));
      return true;
    }
    uint16_t group = 0;
    if (!ParseGroup(part, group)) return false;
    groups.push_back(group);
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
}

bool ParseIPv6(std::string_view text, TIpAddress& address) {
  std::vector<uint16_t> head;
  std::vector<uint16_t> tail;
  const size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!ParseGroups(text, true, head) || head.size() != 8) return false;
  } else {
    const std::string_view before = text.substr(0, gap);
    const std::string_view after = text.substr(gap + 2);
    if (after.find("::") != std::string_view::npos) return false;
    if (!ParseGroups(before, false, head) || !ParseGroups(after, true, tail)) return false;
    // The gap must stand for at least one zero group, so both sides together may hold seven at
    // most.
    if (head.size() + tail.size() > 7) return false;
  }
  TIpAddress::Bytes16 bytes{};
  size_t at = 0;
  for (uint16_t g : head) {
    bytes[at++] = static_cast<uint8_t>(g >> 8);
    bytes[at++] = static_cast<uint8_t>(g & 0xFF);
  }
  // The tail is set against the end of the address and the bytes between stay zero: for
  // "2001:db8::1" the head fills bytes 0 to 3 and the tail bytes 14 and 15.
  at = 16 - 2 * tail.size();
  for (uint16_t g : tail) {
    bytes[at++] = static_cast<uint8_t>(g >> 8);
    bytes[at++] = static_cast<uint8_t>(g & 0xFF);
  }
  address = TIpAddress::FromV6(bytes);
  return true;
}

}  // namespace

bool ParseIpAddress(std::string_view text, TIpAddress& address) {
  // A colon can't occur in dotted text, so it alone decides the family.
  if (text.find(':') != std::string_view::npos) return ParseIPv6(text, address);
  uint32_t v4 = 0;
  if (!ParseDottedAddress(text, v4)) return false;
  address = TIpAddress(v4);
  return true;
}

std::string CountedKeyText(const TIpAddress& address) {
  if (!address.IsV6()) return AddressToText(address);
  return AddressToText(address.CountedKey()) + "/64";
}

bool ParseAddressRange(std::string_view text, TAddressRange& range) {
  const size_t slash = text.find('/');
  TIpAddress base;
  if (!ParseIpAddress(text.substr(0, slash), base)) return false;
  if (slash == std::string_view::npos) {
    range = {base, base};
    return true;
  }
  const std::string_view length_text = text.substr(slash + 1);
  if (length_text.empty() || length_text.size() > 3) return false;
  int length = 0;
  for (char c : length_text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + (c - '0');
  }
  if (!base.IsV6()) {
    if (length > 32) return false;
    const uint32_t mask = length == 0 ? 0 : ~uint32_t{0} << (32 - length);
    range = {TIpAddress(base.V4() & mask), TIpAddress((base.V4() & mask) | ~mask)};
    return true;
  }
  if (length > 128) return false;
  TIpAddress::Bytes16 first = base.V6();
  TIpAddress::Bytes16 last = base.V6();
  // Clears each bit past the prefix in the first address and sets it in the last. For /60 it
  // starts at bit 60, which is mask 0x08 in byte 7.
  for (int bit = length; bit < 128; ++bit) {
    const uint8_t m = static_cast<uint8_t>(0x80u >> (bit % 8));
    first[bit / 8] = static_cast<uint8_t>(first[bit / 8] & ~m);
    last[bit / 8] = static_cast<uint8_t>(last[bit / 8] | m);
  }
  // A range inside ::ffff:0:0/96 is written in its IPv4 form instead.
  range.First = TIpAddress::FromV6(first);
  range.Last = TIpAddress::FromV6(last);
  // Both ends must still be IPv6, as Contains compares the family with First alone. The range is
  // already written here, so a caller must go by the result.
  return range.First.IsV6() && range.Last.IsV6();
}

uint16_t LocalPortOf(int handle) {
  uint32_t address = 0;
  uint16_t port = 0;
  if (!LocalAddressOf(handle, address, port)) return 0;
  return port;
}

}  // namespace hearth
