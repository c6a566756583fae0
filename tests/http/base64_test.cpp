/*
 * Checks Base64 encoding and decoding against fixed pairs and by round trip. One table runs in
 * both directions, so its text must be the exact padded form. A second table goes through the
 * decoder alone, so it can also hold unpadded or malformed text.
 */
#include "http/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

struct EncodeCase {
  std::string bytes;
  std::string text;
};

class Base64EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Base64EncodeTest, EncodesAndDecodesBack) {
  EXPECT_EQ(Base64Encode(GetParam().bytes), GetParam().text);
  EXPECT_EQ(Base64Decode(GetParam().text), GetParam().bytes);
}

// The bits of FB FF BF fall into the groups 62, 63, 62, 63, which gives "+/+/". The NUL case
// passes its length because a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(Cases, Base64EncodeTest,
                         ::testing::Values(EncodeCase{"abc", "YWJj"}, EncodeCase{"ab", "YWI="},
                                           EncodeCase{"a", "YQ=="}, EncodeCase{"", ""},
                                           EncodeCase{"admin:secret", "YWUkaM59x0YpbvG0"},
                                           EncodeCase{"\xFB\xFF\xBF", "+/+/"},
                                           EncodeCase{std::string("\0\0", 2), "AAA="},
                                           EncodeCase{"\x95\x5C\x83\x5C", "lVyDXA=="}));

struct DecodeCase {
  std::string text;
  std::string bytes;
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, Decodes) { EXPECT_EQ(Base64Decode(GetParam().text), GetParam().bytes); }

// "=" is skipped wherever it stands and only whole bytes come out: "YWI" holds 18 bits and gives
// two bytes, "Y" holds 6 and gives none.
INSTANTIATE_TEST_SUITE_P(Cases, Base64DecodeTest,
                         ::testing::Values(DecodeCase{"YWJj", "abc"}, DecodeCase{"YWI=", "ab"},
                                           DecodeCase{"YWI", "ab"}, DecodeCase{"Y", ""},
                                           DecodeCase{"YW=Jj", "abc"}, DecodeCase{"=Y=W=I=", "ab"},
                                           DecodeCase{"YWJjYQ", "abca"},
                                           // outside the alphabet counts as 63, like "/"
                                           DecodeCase{"YW Jj", Base64Decode("YW/Jj")},
                                           DecodeCase{"////", "\xFF\xFF\xFF"}, DecodeCase{"\r\n\t.", "\xFF\xFF\xFF"}));

TEST(Base64, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 and so on cycle through no padding,
  // "==" and "=".
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string part = all.substr(0, n);
    std::string text = Base64Encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64Decode(text), part);
  }
}

}  // namespace
}  // namespace hearth
