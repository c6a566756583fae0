#pragma once
// TIpAddress: the address of a peer, IPv4 or IPv6, as a plain value. An
// IPv4 address is a 32-bit number in host byte order (the first dotted octet
// in the top byte), and a number converts to one implicitly, so code that
// knows only IPv4 keeps working; an IPv4-mapped IPv6 address (::ffff:a.b.c.d)
// is the IPv4 address it maps.
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>

namespace hearth {

class TIpAddress {
 public:
  using Bytes16 = std::array<uint8_t, 16>;

  constexpr TIpAddress() = default;  // 0.0.0.0
  // An IPv4 address in host byte order.
  constexpr TIpAddress(uint32_t v4) : v4_(v4) {}  // NOLINT: implicit on purpose

  // The 16 bytes of an IPv6 address in network order; a mapped IPv4 address
  // becomes that IPv4 address.
  static TIpAddress FromV6(const Bytes16& bytes) {
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), kMapped, sizeof kMapped) == 0) {
      return TIpAddress((uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) | (uint32_t{bytes[14]} << 8) |
                        bytes[15]);
    }
    TIpAddress a;
    a.v6_ = true;
    a.bytes_ = bytes;
    return a;
  }

  bool IsV6() const { return v6_; }
  // The IPv4 address; 0 for an IPv6 one.
  uint32_t V4() const { return v6_ ? 0 : v4_; }
  // The IPv6 bytes; all zero for an IPv4 address.
  const Bytes16& V6() const { return bytes_; }

  // What connections and logins are counted by: an IPv4 address itself, an
  // IPv6 one by its /64 (one client's network holds a whole /64).
  TIpAddress CountedKey() const {
    if (!v6_) return *this;
    TIpAddress a = *this;
    for (size_t i = 8; i < a.bytes_.size(); ++i) a.bytes_[i] = 0;
    return a;
  }

  friend bool operator==(const TIpAddress&, const TIpAddress&) = default;
  friend auto operator<=>(const TIpAddress&, const TIpAddress&) = default;

 private:
  bool v6_ = false;
  uint32_t v4_ = 0;
  Bytes16 bytes_{};
};

}  // namespace hearth
