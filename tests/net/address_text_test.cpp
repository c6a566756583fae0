/*
 * Checks the conversions between 32-bit IPv4 addresses and text, where the highest byte is the
 * first octet. Two readers are set against each other: TextToAddress makes some number out of odd
 * input, while ParseDottedAddress reports such input as false.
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
  // Each part is read as an integer and cut to its low 8 bits: 300 is 0x12C and leaves 0x2C, and
  // -1 leaves 0xFF.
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

TEST(AddressText, PortAddressTextIsTheFtpForm) {
  // The port follows as two decimal bytes, high one first: 0xABCD gives 171 and 205, as 171 * 256
  // + 205 = 43981.
  EXPECT_EQ(PortAddressText(0x0A000001, 80), "10,0,0,1,0,80");
  EXPECT_EQ(PortAddressText(0xC0A80114, 0xABCD), "192,168,1,20,171,205");
}

TEST(AddressText, SwapBytesReversesTheOrder) {
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapBytes16(0x1122u), 0x2211u);
}

}  // namespace
}  // namespace hearth
