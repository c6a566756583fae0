/*
 * Pins the conversions between addresses and text for IPv4 and IPv6. Two IPv4 readers stand side
 * by side: TextToAddress makes some address of whatever it gets, while ParseDottedAddress reports
 * failure. The IPv6 and range tests parse a text and print the result again, so they check parser
 * and writer together.
 */
#include "net/address_text.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

TEST(AddressText, AddressToTextWritesTheOctetsMostSignificantFirst) {
  EXPECT_EQ(AddressToText(0xC0A80114), "192.168.1.20");
  EXPECT_EQ(AddressToText(0), "0.0.0.0");
  EXPECT_EQ(AddressToText(0xFFFFFFFF), "255.255.255.255");
}

struct TextCase {
  const char* text;
  uint32_t address;
};

TEST(AddressText, TextToAddressReadsLeniently) {
  const TextCase cases[] = {
      {"192.168.1.20", 0xC0A80114},
      {"  192. 168.1.1 ", 0xC0A80101},  // blanks anywhere are ignored
      {"192.168.001.010", 0xC0A8010A},
      {"10", 0x0A000000},  // missing parts are 0
      {"192.168", 0xC0A80000},
      {"300.1.1.1", 0x2C010101},  // low 8 bits of 300
      {"1.2.3.300", 0x0102032C},
      {"a.b.c.d", 0},
      {"1..3.4", 0x01000304},     // an empty part is 0
      {"1.2.3.4.5", 0x01020304},  // parts after the fourth are ignored
      {"-1.0.0.0", 0xFF000000},
      {"$10.0x10.x1F.0", 0x10101F00},  // hexadecimal forms of the integer rules
      {"", 0},
      {"99999999999.1.1.1", 0x00010101},  // out of the 32-bit range: 0
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(TextToAddress(c.text), c.address) << c.text;
  }
}

TEST(AddressText, ParseDottedAddressIsStrict) {
  uint32_t a = 0;
  EXPECT_TRUE(ParseDottedAddress("127.0.0.1", a));
  EXPECT_EQ(a, 0x7F000001u);
  for (const char* bad :
       {"localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "", "1..2.3", "01234.1.1.1"}) {
    EXPECT_FALSE(ParseDottedAddress(bad, a)) << bad;
  }
}

// The port follows as high byte, then low byte: 0xABCD is 171 and 205, as 171 * 256 + 205 = 43981.
TEST(AddressText, PortAddressTextIsTheFtpForm) {
  EXPECT_EQ(PortAddressText(0x0A000001, 80), "10,0,0,1,0,80");
  EXPECT_EQ(PortAddressText(0xC0A80114, 0xABCD), "192,168,1,20,171,205");
}

TEST(AddressText, IPv6TextIsTheStandardForm) {
  struct Case {
    const char* written;
    const char* standard;  // nullptr: not an address
  };
  const Case cases[] = {
      {"::1", "::1"},
      {"::", "::"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:0db8:0000:0001:0000:0000:0000:0001", "2001:db8:0:1::1"},  // the longest run
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},                   // the first of equals
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                // one zero group stays
      {"fe80::1:2", "fe80::1:2"},
      {"::ffff:192.0.2.1", "192.0.2.1"},  // a mapped IPv4 address is that address
      {"64:ff9b::192.0.2.1", "64:ff9b::c000:201"},
      {"192.0.2.1", "192.0.2.1"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1::2::3", nullptr},
      {"12345::1", nullptr},
      {"[::1]", nullptr},
      {"fe80::1%lo", nullptr},
      {"::g", nullptr},
      {":1", nullptr},
      {"1.2.3.4::", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    TIpAddress a;
    const bool parsed = ParseIpAddress(c.written, a);
    EXPECT_EQ(parsed, c.standard != nullptr) << c.written;
    // Both conditions are needed: a text wrongly accepted has been reported above, and comparing
    // with a null standard would be undefined.
    if (parsed && c.standard != nullptr) {
      EXPECT_EQ(AddressToText(a), c.standard) << c.written;
    }
  }
}

// The two addresses share their first four groups and differ only in the lower 64 bits, so they
// count as one. An IPv4 address counts by itself.
TEST(AddressText, CountedKeyOfIPv6IsItsSlash64) {
  TIpAddress a;
  TIpAddress b;
  ASSERT_TRUE(ParseIpAddress("2001:db8:1:2:aaaa::1", a));
  ASSERT_TRUE(ParseIpAddress("2001:db8:1:2:bbbb::2", b));
  EXPECT_EQ(a.CountedKey(), b.CountedKey());
  EXPECT_EQ(CountedKeyText(a), "2001:db8:1:2::/64");
  EXPECT_EQ(CountedKeyText(TIpAddress(0x7F000002)), "127.0.0.2");
}

TEST(AddressText, RangesOfEitherFamily) {
  struct Case {
    const char* text;
    const char* first;  // nullptr: refused
    const char* last;
  };
  // The address may lie inside its range: with /127 only the last bit is free, so ::5 gives ::4 to
  // ::5. Without a prefix the range is one address. The limit on the prefix goes by family, 32 or
  // 128.
  const Case cases[] = {
      {"10.1.2.3", "10.1.2.3", "10.1.2.3"},
      {"10.1.2.3/8", "10.0.0.0", "10.255.255.255"},
      {"0.0.0.0/0", "0.0.0.0", "255.255.255.255"},
      {"2001:db8::/32", "2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"2001:db8::5/127", "2001:db8::4", "2001:db8::5"},
      {"::1", "::1", "::1"},
      {"10.0.0.0/33", nullptr, nullptr},
      {"::/129", nullptr, nullptr},
      {"::/", nullptr, nullptr},
      {"::/x", nullptr, nullptr},
      {"host/8", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    TAddressRange r;
    const bool parsed = ParseAddressRange(c.text, r);
    EXPECT_EQ(parsed, c.first != nullptr) << c.text;
    if (!parsed || c.first == nullptr) continue;
    EXPECT_EQ(AddressToText(r.First), c.first) << c.text;
    EXPECT_EQ(AddressToText(r.Last), c.last) << c.text;
  }
  TAddressRange v6;
  ASSERT_TRUE(ParseAddressRange("::/0", v6));
  EXPECT_FALSE(v6.Contains(TIpAddress(0x7F000001)));  // a family holds only its own
}

TEST(AddressText, SwapBytesReversesTheOrder) {
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes16(0x1122u), 0x2211u);
}

}  // namespace
}  // namespace hearth
