/*
 * Checks how the "Range" header and a file size become a first position, a last position and a
 * length. When the header is absent or not accepted, the result is marked not valid but still
 * describes the whole file, so the three numbers are filled in either way. Both positions are
 * inclusive, so the length is last - first + 1.
 */
#include "http/range.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

struct RangeCase {
  const char* name;
  const char* range;  // nullptr: no "Range" header
  bool valid;
  int64_t first, last, length;
};

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, SizeThousand) {
  const RangeCase& c = GetParam();
  TOakHeaders h;
  h.Add("Host", "x");
  // A null pointer leaves the header out, which is a different case from a header with unusable
  // text.
  if (c.range != nullptr) h.Add("Range", c.range);
  TOakByteRange r = ParseRange(h, 1000);
  EXPECT_EQ(r.Valid, c.valid);
  EXPECT_EQ(r.First, c.first);
  EXPECT_EQ(r.Last, c.last);
  EXPECT_EQ(r.Length, c.length);
}

// The size is 1000. An end that is too large, unreadable or before the start becomes 999:
// "600-100" gives 600 to 999, or 400 bytes, and the blank after "10-20" makes that end unreadable.
// Without a readable start the whole header is refused, as for "-500". Hex is read with "$" or
// "0x": $10 is 16 and 0x1F is 31. A start of 1500 gives 999 - 1500 + 1 = -500, so callers must
// check the length before using it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTest,
    ::testing::Values(RangeCase{"NoHeader", nullptr, false, 0, 999, 1000},
                      RangeCase{"FirstHalf", "bytes=0-499", true, 0, 499, 500},
                      RangeCase{"OpenEnd", "bytes=500-", true, 500, 999, 500},
                      RangeCase{"EndBeyondSize", "bytes=900-5000", true, 900, 999, 100},
                      RangeCase{"EndAtSize", "bytes=0-1000", true, 0, 999, 1000},
                      RangeCase{"LastByte", "bytes=999-999", true, 999, 999, 1},
                      RangeCase{"Backward", "bytes=600-100", true, 600, 999, 400},
                      RangeCase{"OnlyFirstOfList", "bytes=0-0,5-9", true, 0, 0, 1},
                      RangeCase{"Suffix", "bytes=-500", false, 0, 999, 1000},
                      RangeCase{"BadFirst", "bytes=x-9", false, 0, 999, 1000},
                      RangeCase{"NoDash", "bytes=5", false, 0, 999, 1000},
                      RangeCase{"OtherUnit", "items=0-9", false, 0, 999, 1000},
                      RangeCase{"UnitOnly", "bytes=", false, 0, 999, 1000},
                      RangeCase{"ShortText", "byte", false, 0, 999, 1000},
                      RangeCase{"UnitCase", "BYTES=1-2", true, 1, 2, 2},
                      RangeCase{"BlankBeforeNumber", "bytes= 5-9", true, 5, 9, 5},
                      RangeCase{"BlankAfterEnd", "bytes=10-20 ", true, 10, 999, 990},
                      RangeCase{"HexPositions", "bytes=$10-0x1F", true, 16, 31, 16},
                      // A start at or past the end stays Valid with no bytes: the download decides.
                      RangeCase{"StartAtSize", "bytes=1000-", true, 1000, 999, 0},
                      RangeCase{"StartPastSize", "bytes=1500-2000", true, 1500, 999, -500}),
    [](const auto& info) { return info.param.name; });

TEST(Range, HeaderNameIgnoresCaseAndFirstWins) {
  TOakHeaders h;
  h.Add("range", "bytes=1-2");
  h.Add("Range", "bytes=3-4");
  TOakByteRange r = ParseRange(h, 1000);
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.First, 1);
}

TEST(Range, LargeFileAndEmptyFile) {
  TOakHeaders h;
  // Both the start and the size are beyond 32 bits: 4999999999 - 3000000000 + 1 is 2000000000.
  h.Add("Range", "bytes=3000000000-");
  TOakByteRange r = ParseRange(h, 5000000000LL);
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.Last, 4999999999LL);
  EXPECT_EQ(r.Length, 2000000000LL);

  TOakByteRange none = ParseRange(TOakHeaders(), 0);
  EXPECT_FALSE(none.Valid);
  // An empty file has no last byte, so the last position is -1 and the length comes out as 0.
  EXPECT_EQ(none.Last, -1);
  EXPECT_EQ(none.Length, 0);
}

TEST(Range, HugeFirstPositionDoesNotOverflow) {
  TOakHeaders h;
  // This start is the largest signed 64-bit value; subtracting it from 999 still fits, and the
  // length is far below zero.
  h.Add("Range", "bytes=9223372036854775807-");
  TOakByteRange r = ParseRange(h, 1000);
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.Last, 999);
  EXPECT_LT(r.Length, 0);
}

}  // namespace
}  // namespace hearth
